// DOS file sharing between processes. Each open announces what it does and what it forbids by
// holding a shared lock on one marker byte each (reading, writing, denying read, denying write),
// then looks whether any other open file description holds the marker that conflicts with it.
// Announcing before looking means two conflicting opens can both fail, and then retry, but can
// never both succeed.
#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace zando::platform {

namespace {

// Marker bytes far beyond any real file size; locks there never touch the file's data.
constexpr off_t kReading = kSharingMarkers + 0;
constexpr off_t kWriting = kSharingMarkers + 1;
constexpr off_t kDenyingRead = kSharingMarkers + 2;
constexpr off_t kDenyingWrite = kSharingMarkers + 3;

// A lock of `type` on the one marker byte at `at`.
struct flock marker_lock(short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fl;
}

bool hold_marker(int fd, off_t at) {
  struct flock fl = marker_lock(F_RDLCK, at);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds any lock on the marker byte.
bool others_hold(int fd, off_t at) {
  struct flock fl = marker_lock(F_WRLCK, at);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: count it as busy
  return fl.l_type != F_UNLCK;
}

}  // namespace

SharedOpen open_shared(const std::string& path, uint8_t mode, OpenHow how) {
  SharedOpen r;
  const int nofollow = nofollow_flag(path);
  const int access = mode & 0x07;
  const int share = mode & 0x70;
  if (access > 2 || share > 0x40) {
    r.error = kDosBadAccessCode;
    return r;
  }
  const bool reads = access == 0 || access == 2;
  const bool writes = access == 1 || access == 2;
  const bool denies_read = share == 0x10 || share == 0x30;
  const bool denies_write = share == 0x10 || share == 0x20;

  // Holding a shared lock needs a readable descriptor, so a write-only open asks for both and
  // falls back to write-only (without sharing) only when the file may not be read.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | nofollow;
  if (how == OpenHow::kCreateTruncate) flags |= O_CREAT;
  if (how == OpenHow::kAppend) flags |= O_APPEND;
  bool lockable = true;
  int fd = open(path.c_str(), flags | (writes ? O_RDWR : O_RDONLY), 0666);
  if (fd < 0 && writes && !reads && errno == EACCES) {
    fd = open(path.c_str(), flags | O_WRONLY, 0666);
    lockable = false;
  }
  if (fd < 0) {
    r.error = open_error(errno, path, nofollow);
    return r;
  }
  // Non-blocking only for the open itself (a FIFO would hang it); reads and writes block.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // Directories, pipes and sockets are not files to the door; a device is written to (a log
  // sent to /dev/null) but never read: it could hand out bytes without end.
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && !reads))) {
    close(fd);
    note_error("not a regular file");
    r.error = kDosAccessDenied;
    return r;
  }

  if (lockable && S_ISREG(st.st_mode)) {
    bool ok = (!reads || hold_marker(fd, kReading)) && (!writes || hold_marker(fd, kWriting)) &&
              (!denies_read || hold_marker(fd, kDenyingRead)) &&
              (!denies_write || hold_marker(fd, kDenyingWrite));
    bool busy = !ok || (reads && others_hold(fd, kDenyingRead)) ||
                (writes && others_hold(fd, kDenyingWrite)) ||
                (denies_read && others_hold(fd, kReading)) ||
                (denies_write && others_hold(fd, kWriting));
    if (busy) {
      close(fd);  // drops this description's markers
      note_error("held by another node");
      r.error = kDosAccessDenied;
      r.busy = true;
      return r;
    }
  }

  if (how == OpenHow::kCreateTruncate && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    r.error = dos_error(err, IoOp::kWrite);
    return r;
  }
  r.fd = fd;
  return r;
}

uint16_t close_shared(int fd) {
  if (fd < 0) return 0;
  if (close(fd) != 0 && errno != EINTR) return dos_error(errno, IoOp::kWrite);
  return 0;
}

uint16_t read_whole(int fd, std::string& out, std::size_t limit) {
  out.clear();
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  }
  char buf[65536];
  off_t at = 0;
  while (out.size() < limit) {
    std::size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = pread(fd, buf, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ESPIPE) n = read(fd, buf, want);  // a device
    if (n < 0) return dos_error(errno, IoOp::kRead);
    if (n == 0) return 0;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return 0;
}

uint16_t read_part(int fd, uint64_t at, std::string& out, std::size_t n) {
  out.assign(n, '\0');
  for (;;) {
    ssize_t got = pread(fd, out.data(), n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      out.clear();
      return dos_error(errno, IoOp::kRead);
    }
    out.resize(static_cast<std::size_t>(got));
    return 0;
  }
}

uint16_t write_whole(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos_error(errno, IoOp::kWrite);
    if (n == 0) return kDosWriteFault;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int64_t file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

uint16_t create_new_file(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return open_error(errno, path, 0);
  return close_shared(fd);
}

uint16_t remove_file(const std::string& path) {
  if (unlink(path.c_str()) != 0) return open_error(errno, path, 0);
  return 0;
}

}  // namespace zando::platform
