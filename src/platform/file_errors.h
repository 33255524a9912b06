// How file operations fail, in the door's terms: the DOS-style result numbers it reports (2 file
// not found, 3 path not found, 5 access denied, ...) mapped from errno, and the system's own
// words for the last failure, which the error log quotes.
#pragma once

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

// The number for a failed open(2) of `path` with `flags`: a missing name is "file not found"
// when its directory is there and "path not found" otherwise; a link refused under O_NOFOLLOW is
// "access denied", not a bad path, and so is a name that cannot be opened because it is no file
// (a socket).
uint16_t open_error(int err, const std::string& path, int flags);

// The system's words for the last failure of a file operation here ("No space left on
// device", "held by another node"), for the error log.
std::string last_error_text();
// Records those words for a failure that errno does not describe.
void note_error(std::string_view text);

}  // namespace zando::platform
