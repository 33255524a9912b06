// Whole-file replacement through a flushed temporary file and a rename, and the tidying of
// temporary files left by writers that were killed.
#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/shared_file.h"

namespace zando::platform {

namespace {

ReplacePauseHook g_pause_hook = nullptr;

mode_t current_umask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

// The name the new contents take the place of: a link the operator put in a directory of their
// own keeps pointing where they put it, so its target is replaced. Anywhere else the link itself
// is replaced (in a sticky directory only its owner may do that), so nobody can aim the door's
// writes at a file.
std::string target_of(const std::string& path, bool follow) {
  struct stat lst;
  if (follow && lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target = real;
      free(real);
      return target;
    }
  }
  return path;
}

// The new file gets the permissions and group of the file it replaces; a new name gets what the
// umask leaves of 0666.
void take_permissions(int fd, const std::string& path, bool follow) {
  struct stat old;
  if ((follow ? stat(path.c_str(), &old) : lstat(path.c_str(), &old)) == 0 &&
      !S_ISLNK(old.st_mode)) {
    fchmod(fd, old.st_mode & 07777);
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Another group is only a nicety; the file is still written.
    }
  } else {
    fchmod(fd, 0666 & ~current_umask());
  }
}

}  // namespace

void sync_directory(const std::string& dir) {
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  fsync(dfd);  // some file systems refuse; the rename itself is still atomic
  close(dfd);
}

uint16_t replace_file(const std::string& path_in, std::string_view contents,
                      std::string* directory_to_sync) {
  const bool follow = links_followed(path_in);
  const std::string path = target_of(path_in, follow);
  // Only a file is replaced: a device, FIFO or directory of that name (or a followed link's
  // target) is no data file of the door's, and renaming over it would put a file in its place.
  struct stat lst;
  if (lstat(path.c_str(), &lst) == 0 && !S_ISREG(lst.st_mode) && !S_ISLNK(lst.st_mode)) {
    note_error("not a regular file");
    return kDosAccessDenied;
  }
  const std::string dir = dir_of(path);
  std::string tmpl = dir + "/." + base_of(path) + ".XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kDosPathNotFound : dos_error(errno, IoOp::kOpen);
  take_permissions(fd, path, follow);

  uint16_t rc = write_whole(fd, contents);
  if (rc == 0 && g_pause_hook) g_pause_hook();
  if (rc == 0 && fsync(fd) != 0) rc = dos_error(errno, IoOp::kWrite);
  if (close(fd) != 0 && rc == 0 && errno != EINTR) rc = dos_error(errno, IoOp::kWrite);
  if (rc == 0 && rename(tmpl.c_str(), path.c_str()) != 0) rc = dos_error(errno, IoOp::kWrite);
  if (rc != 0) {
    unlink(tmpl.c_str());
    return rc;
  }
  if (directory_to_sync) {
    *directory_to_sync = dir;
  } else {
    sync_directory(dir);
  }
  return 0;
}

void remove_stale_temporaries(const std::string& path) {
  const std::string dir = dir_of(path);
  const std::string prefix = "." + base_of(path) + ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() == prefix.size() + 6 && n.starts_with(prefix)) stale.emplace_back(n);
  }
  closedir(d);
  for (const std::string& n : stale) unlink((dir + "/" + n).c_str());
}

void set_replace_pause_hook(ReplacePauseHook hook) {
  g_pause_hook = hook;
}

}  // namespace zando::platform
