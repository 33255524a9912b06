// Descriptor checks through fstat.
#include "platform/fdinfo.h"

#include <sys/stat.h>

namespace zando::platform {

bool is_socket(int fd) {
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return S_ISSOCK(st.st_mode);
}

}  // namespace zando::platform
