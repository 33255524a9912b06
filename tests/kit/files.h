// Scratch directories and whole files for tests: a new empty directory that goes away with
// everything in it, one that is also the working directory while it lives (for code that
// opens its files by bare name), reading and writing a file's bytes in one call, and a watch
// on the files renamed into a directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zando::testing {

// A new empty directory under the system's temporary directory, removed by the destructor.
// A test cannot go on without it: a directory that cannot be made throws.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A TempDir that is the working directory from its construction until its destruction, when
// the working directory before it comes back.
class TempWorkDir : public TempDir {
 public:
  TempWorkDir();
  ~TempWorkDir();

 private:
  std::string old_cwd_;
};

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> read_file_if_any(const std::string& path);
// The whole file; empty when it cannot be opened.
std::string read_file(const std::string& path);
// The file made or replaced with these bytes (its directories made first).
void write_file(const std::string& path, const std::string& bytes);

// The names that come into a directory by a rename (as every save of a data file does), in
// their order, from a watch set when the object is made.
class RenamesInto {
 public:
  explicit RenamesInto(const std::string& dir);
  ~RenamesInto();
  RenamesInto(const RenamesInto&) = delete;
  RenamesInto& operator=(const RenamesInto&) = delete;

  // The names renamed into the directory since the last call.
  std::vector<std::string> names();

 private:
  int fd_;
};

}  // namespace zando::testing
