// Files shared between the nodes of a multi-line BBS. A DOS open-mode byte (access code plus
// sharing code) is honoured between processes with open-file-description locks on marker bytes
// far past the end of the file, so that two doors on one directory refuse each other exactly as
// DOS file sharing would. Failures come back as the DOS-style error numbers the door reports
// (2 file not found, 3 path not found, 5 access denied, ...). Whole files are replaced through a
// flushed temporary file and a rename, and a lock file beside a data file serialises the nodes'
// read-change-write cycles. In a directory others may write to, no file is ever opened or
// replaced through a symbolic link (see links_followed), and only regular files are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zando::platform {

// DOS-style result numbers.
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;  // also: held by another node (busy)
inline constexpr uint16_t kDosBadAccessCode = 12;
inline constexpr uint16_t kDosReadFault = 100;
inline constexpr uint16_t kDosWriteFault = 101;

enum class IoOp { kOpen, kRead, kWrite };

// The DOS-style number for an errno value met during the given kind of operation.
uint16_t dos_error(int err, IoOp op);

// The system's words for the last failure of a file operation here ("No space left on
// device", "held by another node"), for the error log.
std::string last_error_text();

// Whether a symbolic link at `path` may be followed: only when the directory holding it
// belongs to this user or root and no one else may write to it, and the link belongs to this
// user or root. Elsewhere the door's files are opened with O_NOFOLLOW and replaced as links.
bool links_followed(const std::string& path);

enum class OpenHow {
  kExisting,        // the file must exist; read or write from its start
  kCreateTruncate,  // created when missing; emptied, but only once its sharing is granted
  kAppend,          // the file must exist; every write goes to its end
};

struct SharedOpen {
  int fd = -1;         // open descriptor when error is 0
  uint16_t error = 0;  // 0, or the DOS-style number (5 while another node holds the file)
  bool busy = false;   // the 5 comes from another open's sharing, which may end soon
};

// One attempt (no retries) to open `path` under the DOS open-mode byte `mode`: access in the
// low bits (0 read, 1 write, 2 both), sharing in bits 4..6 (0x10 deny all, 0x20 deny write,
// 0x30 deny read, 0x40 deny none; 0 compatibility counts as deny none). A directory, FIFO or
// socket is refused with 5, as DOS refuses to open a directory, and so is a device opened for
// reading (it may never end); a link where links are not followed is refused with 5 too.
SharedOpen open_shared(const std::string& path, uint8_t mode, OpenHow how);

// Closes a descriptor from open_shared, releasing its sharing; 0 or a DOS-style number.
uint16_t close_shared(int fd);

// The file from offset 0, at most `limit` bytes (what the file's format can hold; the rest is
// never read); 0 or a DOS-style number.
uint16_t read_whole(int fd, std::string& out, std::size_t limit);
// At most `n` bytes from offset `at` (fewer at the end of the file); 0 or a DOS-style number.
uint16_t read_part(int fd, uint64_t at, std::string& out, std::size_t n);
// Writes all bytes at the current position (at the end for kAppend); 0 or a DOS-style number.
uint16_t write_whole(int fd, std::string_view bytes);
// Size in bytes, or -1.
int64_t file_size(int fd);

// What is at `path`: nothing, a directory, or something else (a file, a device...).
enum class PathKind { kMissing, kDirectory, kOther };
PathKind path_kind(const std::string& path);

// Creates `path` only if nothing of that name exists, and closes it again; 0, 5 when the name
// is taken (or cannot be created), 3 when its directory is missing.
uint16_t create_new_file(const std::string& path);
// Removes a file; 0 or a DOS-style number.
uint16_t remove_file(const std::string& path);

// The name as it exists on disk: the exact path when present, else the entry of its directory
// whose name matches in any (ASCII) letter case, the lowest in byte order when several do, else
// the path unchanged.
std::string find_any_case(const std::string& path);

// Writes `contents` to a new temporary file in the directory of `path` (same permissions as the
// file it replaces), flushes it to disk, renames it over `path` and flushes the directory: a
// crash or a kill at any moment leaves the old file or the new one, never a short one.
// 0 or a DOS-style number; on failure the old file is untouched and the temporary file removed.
uint16_t replace_file(const std::string& path, std::string_view contents);

// Removes the temporary files replace_file left beside `path` when its writer was killed
// mid-write. Only safe while holding the lock every writer of `path` holds (FileLock below).
void remove_stale_temporaries(const std::string& path);

// An exclusive lock held on a lock file (created when missing, never removed) for as long as the
// object lives. Waiting for another node is bounded: acquire() gives up with 5 after
// `max_wait_ms` milliseconds. Nothing of the door runs while it waits, so callers hold such a
// lock only around file work, never around a key wait.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  uint16_t acquire(const std::string& lock_path, int max_wait_ms);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An exclusive lock on one byte, chosen by `key`, of a lock file (created when missing, never
// removed), held without waiting for as long as the object lives or the process runs: a node
// killed outright loses it with its descriptors. try_acquire gives 0, or 5 with held_elsewhere
// set when another open of the file holds that byte, or another DOS-style number.
class RangeLock {
 public:
  RangeLock() = default;
  ~RangeLock() { release(); }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

  uint16_t try_acquire(const std::string& lock_path, uint64_t key, bool& held_elsewhere);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Tests only: called by replace_file once half of the temporary file is written, so that a test
// can stop a writer in the middle of a save. Null (the default) does nothing.
using ReplacePauseHook = void (*)();
void set_replace_pause_hook(ReplacePauseHook hook);

}  // namespace zando::platform
