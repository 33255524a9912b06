// The program's own path and absolute paths.
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace zando::platform {

std::string absolute_path(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    // The working directory may be longer than PATH_MAX; when it cannot be named at all the
    // path stays relative to it, which still names the same file.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return path;
    full = std::string(cwd) + "/" + full;
    std::free(cwd);
  }
  std::vector<std::string> parts;
  std::string::size_type i = 0;
  while (i <= full.size()) {
    std::string::size_type j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  bool dir = !path.empty() && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
  if (out.empty()) return "/";
  if (dir) out += "/";
  return out;
}

std::string own_program_path(const std::string& argv0) {
  // A link text that fills the buffer may have been cut: read it again into a larger one.
  for (std::size_t size = PATH_MAX; size <= 16 * PATH_MAX; size *= 2) {
    std::vector<char> buf(size);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) break;
    if (static_cast<std::size_t>(n) < buf.size())
      return std::string(buf.data(), static_cast<std::size_t>(n));
  }
  return absolute_path(argv0);
}

}  // namespace zando::platform
