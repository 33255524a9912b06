// Shared files between processes: DOS sharing modes emulated with open-file-description locks,
// whole-file replacement through a flushed temporary file, and the lock file that serialises
// the nodes' read-change-write cycles.
//
// Each open announces what it does and what it forbids by holding a shared lock on one marker
// byte each (reading, writing, denying read, denying write), then looks whether any other open
// file description holds the marker that conflicts with it. Announcing before looking means two
// conflicting opens can both fail, and then retry, but can never both succeed.
#include "platform/shared_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace zando::platform {

namespace {

// Marker bytes far beyond any real file size; locks there never touch the file's data.
constexpr off_t kMarkerBase = static_cast<off_t>(0x7FFFFFFFFFFFFF00LL);
constexpr off_t kReading = kMarkerBase + 0;
constexpr off_t kWriting = kMarkerBase + 1;
constexpr off_t kDenyingRead = kMarkerBase + 2;
constexpr off_t kDenyingWrite = kMarkerBase + 3;

ReplacePauseHook g_pause_hook = nullptr;

// What the system said about the last failed file operation, for the error log.
std::string& last_error_storage() {
  static std::string text;
  return text;
}

void note_error(std::string_view text) {
  last_error_storage() = text;
}

bool hold_marker(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds any lock on the marker byte.
bool others_hold(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: count it as busy
  return fl.l_type != F_UNLCK;
}

std::string dir_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ENOENT means "file not found" when the directory is there, "path not found" otherwise.
uint16_t missing_error(const std::string& path) {
  return path_kind(dir_of(path)) == PathKind::kDirectory ? kDosFileNotFound : kDosPathNotFound;
}

uint16_t open_error(int err, const std::string& path) {
  if (err == ENOENT) {
    note_error(strerror(err));
    return missing_error(path);
  }
  return dos_error(err, IoOp::kOpen);
}

// O_NOFOLLOW unless links at `path` may be followed (see links_followed()).
int nofollow_flag(const std::string& path) {
  return links_followed(path) ? 0 : O_NOFOLLOW;
}

// A refused link (ELOOP under O_NOFOLLOW) is access denied, not a bad path.
uint16_t open_error_nofollow(int err, const std::string& path, int nofollow) {
  if (err == ELOOP && nofollow) {
    note_error("a symbolic link in a directory others can write to");
    return kDosAccessDenied;
  }
  return open_error(err, path);
}

bool trusted_owner(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sync_directory(const std::string& dir) {
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  fsync(dfd);  // some file systems refuse; the rename itself is still atomic
  close(dfd);
}

mode_t current_umask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

}  // namespace

std::string last_error_text() {
  return last_error_storage();
}

bool links_followed(const std::string& path) {
  // A directory that only its owner (this user or root) can change cannot have had a link
  // planted in it by anyone else; only there is a link's target trusted (the rule of the
  // kernel's protected_symlinks and of OpenSSH's safe_path). Only the last component counts.
  struct stat dir;
  if (stat(dir_of(path).c_str(), &dir) != 0) return false;
  if (!trusted_owner(dir.st_uid) || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  return trusted_owner(link.st_uid);
}

uint16_t dos_error(int err, IoOp op) {
  if (err != 0) note_error(strerror(err));
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
    case EEXIST:
      return kDosAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosWriteFault;
    default:
      switch (op) {
        case IoOp::kRead:
          return kDosReadFault;
        case IoOp::kWrite:
          return kDosWriteFault;
        case IoOp::kOpen:
          break;
      }
      return kDosAccessDenied;
  }
}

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
    r.error = open_error_nofollow(errno, path, nofollow);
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

PathKind path_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

uint16_t create_new_file(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return open_error(errno, path);
  return close_shared(fd);
}

uint16_t remove_file(const std::string& path) {
  if (unlink(path.c_str()) != 0) return open_error(errno, path);
  return 0;
}

std::string find_any_case(const std::string& path) {
  if (path.empty()) return path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return path;
  const std::string name = base_of(path);
  if (name.empty()) return path;
  std::string::size_type slash = path.rfind('/');
  DIR* d = opendir(dir_of(path).c_str());
  if (!d) return path;
  std::string best;
  while (struct dirent* e = readdir(d)) {
    // Letter case is folded for ASCII only; the smallest match wins so the choice is stable.
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name)) {
      best = e->d_name;
    }
  }
  closedir(d);
  if (best.empty()) return path;
  return slash == std::string::npos ? best : path.substr(0, slash + 1) + best;
}

uint16_t replace_file(const std::string& path_in, std::string_view contents) {
  // A symbolic link the operator put in a directory of their own keeps pointing where they
  // put it: its target is replaced. Anywhere else the link itself is replaced (in a sticky
  // directory only its owner may do that), so nobody can aim the door's writes at a file.
  std::string path = path_in;
  struct stat lst;
  const bool follow = links_followed(path);
  if (follow && lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      free(real);
    }
  }
  // Only a file is replaced: a device, FIFO or directory of that name (or a followed link's
  // target) is no data file of the door's, and renaming over it would put a file in its place.
  if (lstat(path.c_str(), &lst) == 0 && !S_ISREG(lst.st_mode) && !S_ISLNK(lst.st_mode)) {
    note_error("not a regular file");
    return kDosAccessDenied;
  }
  const std::string dir = dir_of(path);
  std::string tmpl = dir + "/." + base_of(path) + ".XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kDosPathNotFound : dos_error(errno, IoOp::kOpen);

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

  std::size_t half = contents.size() / 2;
  uint16_t rc = write_whole(fd, contents.substr(0, half));
  if (rc == 0 && g_pause_hook) g_pause_hook();
  if (rc == 0) rc = write_whole(fd, contents.substr(half));
  if (rc == 0 && fsync(fd) != 0) rc = dos_error(errno, IoOp::kWrite);
  if (close(fd) != 0 && rc == 0 && errno != EINTR) rc = dos_error(errno, IoOp::kWrite);
  if (rc == 0 && rename(tmpl.c_str(), path.c_str()) != 0) rc = dos_error(errno, IoOp::kWrite);
  if (rc != 0) {
    unlink(tmpl.c_str());
    return rc;
  }
  sync_directory(dir);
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

namespace {
extern "C" void on_lock_timer(int) {}

// While it lives, SIGALRM arrives every 50 ms, so that a blocking lock request returns with
// EINTR at least that often (also when a tick came just before the request began to block).
class LockTimer {
 public:
  LockTimer() {
    struct sigaction sa {};
    sa.sa_handler = on_lock_timer;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the request must come back
    sigaction(SIGALRM, &sa, &old_action_);
    struct itimerval tick {};
    tick.it_value.tv_usec = 50000;
    tick.it_interval.tv_usec = 50000;
    setitimer(ITIMER_REAL, &tick, &old_timer_);
  }
  ~LockTimer() {
    struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_action_, nullptr);
    setitimer(ITIMER_REAL, &old_timer_, nullptr);
  }
  LockTimer(const LockTimer&) = delete;
  LockTimer& operator=(const LockTimer&) = delete;

 private:
  struct sigaction old_action_ {};
  struct itimerval old_timer_ {};
};
}  // namespace

namespace {

// A lock file: created when missing, never through a link someone else could have planted, and
// only a regular file (a FIFO would block the open, a device is no place for locks).
int open_lock_file(const std::string& lock_path, uint16_t& error) {
  const int nofollow = nofollow_flag(lock_path);
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | nofollow,
                0666);
  if (fd < 0) {
    error = open_error_nofollow(errno, lock_path, nofollow);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    note_error("not a regular file");
    error = kDosAccessDenied;
    return -1;
  }
  return fd;
}

}  // namespace

uint16_t FileLock::acquire(const std::string& lock_path, int max_wait_ms) {
  release();
  uint16_t error = 0;
  int fd = open_lock_file(lock_path, error);
  if (fd < 0) return error;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
    fd_ = fd;
    return 0;
  }
  // Another node is writing (a few milliseconds): wait in the kernel, which hands the lock on
  // the moment it is free, and give up after max_wait_ms.
  const int64_t give_up = monotonic_ms() + max_wait_ms;
  LockTimer timer;
  for (;;) {
    int err = errno;
    if (err != EAGAIN && err != EACCES && err != EINTR) {
      close(fd);
      return dos_error(err, IoOp::kOpen);
    }
    if (monotonic_ms() >= give_up) {
      close(fd);
      note_error("held by another node for too long");
      return kDosAccessDenied;
    }
    if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
      fd_ = fd;
      return 0;
    }
  }
}

void FileLock::release() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

uint16_t RangeLock::try_acquire(const std::string& lock_path, uint64_t key, bool& held_elsewhere) {
  release();
  held_elsewhere = false;
  uint16_t error = 0;
  int fd = open_lock_file(lock_path, error);
  if (fd < 0) return error;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // One byte per key below the sharing markers; a lock needs no data at that offset.
  fl.l_start = static_cast<off_t>(key % static_cast<uint64_t>(kMarkerBase));
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    close(fd);
    if (err == EAGAIN || err == EACCES) {
      held_elsewhere = true;
      note_error("held by another node");
      return kDosAccessDenied;
    }
    return dos_error(err, IoOp::kOpen);
  }
  fd_ = fd;
  return 0;
}

void RangeLock::release() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

void set_replace_pause_hook(ReplacePauseHook hook) {
  g_pause_hook = hook;
}

}  // namespace zando::platform
