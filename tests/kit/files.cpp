// The scratch directories and file helpers of files.h.
#include "kit/files.h"

#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zando::testing {

namespace fs = std::filesystem;

// Gives tests scratch directories, whole-file reading and writing, and a watch on renames.
// Directories and the watch are tied to object lifetime: constructors create or enter, destructors
// remove, go back or close. Failing to make the directory throws, while cleanup ignores errors.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "zando-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real name only after this call.
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory: " +
                             std::string(std::strerror(errno)));
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The old directory is saved in the initializer, before the body changes it.
TempWorkDir::TempWorkDir() : old_cwd_(fs::current_path().string()) {
  fs::current_path(path());
}

TempWorkDir::~TempWorkDir() {
  std::error_code ec;
  fs::current_path(old_cwd_, ec);
}

// Keeps a file that cannot be opened (nullopt) apart from an empty one (""); read_file folds both
// into "".
std::optional<std::string> read_file_if_any(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string read_file(const std::string& path) {
  return read_file_if_any(path).value_or("");
}

void write_file(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

RenamesInto::RenamesInto(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // The names renamed away are watched as well: between them, two renames to one name are two
  // events (the kernel may fold an event into an identical one just before it).
  if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
}

RenamesInto::~RenamesInto() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> RenamesInto::names() {
  std::vector<std::string> out;
  alignas(inotify_event) char buf[4096];
  // The descriptor does not block: read fails once the queue is empty, which ends the loop. Each
  // call thus returns just the names since the last one.
  for (ssize_t n; fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0 && (e->mask & IN_MOVED_TO)) out.emplace_back(e->name);
      // Records vary in length: len counts the name with its padding, so the next one starts right
      // after it.
      p += sizeof(inotify_event) + e->len;
    }
  }
  return out;
}

}  // namespace zando::testing
