// Files shared between the nodes of a multi-line BBS. A DOS open-mode byte (access code plus
// sharing code) is honoured between processes with open-file-description locks on marker bytes
// far past the end of the file, so that two doors on one directory refuse each other exactly as
// DOS file sharing would. Results are the DOS-style numbers of file_errors.h. In a directory
// others may write to, no file is opened through a symbolic link (see links_followed), and only
// regular files are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_errors.h"

namespace zando::platform {

// The first of the marker bytes that carry the sharing modes; a lock file keys its bytes below.
inline constexpr int64_t kSharingMarkers = 0x7FFFFFFFFFFFFF00LL;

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

// Creates `path` only if nothing of that name exists, and closes it again; 0, 5 when the name
// is taken (or cannot be created), 3 when its directory is missing.
uint16_t create_new_file(const std::string& path);
// Removes a file; 0 or a DOS-style number.
uint16_t remove_file(const std::string& path);

}  // namespace zando::platform
