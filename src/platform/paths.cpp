// Names of files on the host: the program's own path, absolute paths, the parts of a path, what
// is at a path, names in any letter case, and the rule for following symbolic links.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace zando::platform {

namespace {

bool trusted_owner(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

}  // namespace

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

PathKind path_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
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

int nofollow_flag(const std::string& path) {
  return links_followed(path) ? 0 : O_NOFOLLOW;
}

}  // namespace zando::platform
