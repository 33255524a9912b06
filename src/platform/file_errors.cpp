// File errors in the door's terms: errno mapped to the DOS-style numbers, and the words of the
// last failure kept for the error log.
#include "platform/file_errors.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace zando::platform {

namespace {

std::string& last_error_storage() {
  static std::string text;
  return text;
}

}  // namespace

std::string last_error_text() {
  return last_error_storage();
}

void note_error(std::string_view text) {
  last_error_storage() = text;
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

uint16_t open_error(int err, const std::string& path, int flags) {
  if (err == ELOOP && (flags & O_NOFOLLOW)) {
    note_error("a symbolic link in a directory others can write to");
    return kDosAccessDenied;
  }
  if (err == ENXIO) {
    // Only a socket, a FIFO without a reader or a device without its hardware says so: none
    // is a file, and none will become one by waiting.
    note_error("not a regular file");
    return kDosAccessDenied;
  }
  if (err == ENOENT) {
    note_error(strerror(err));
    return path_kind(dir_of(path)) == PathKind::kDirectory ? kDosFileNotFound : kDosPathNotFound;
  }
  return dos_error(err, IoOp::kOpen);
}

}  // namespace zando::platform
