// The door's texts. A bounded text keeps at most N bytes: assigning a longer value keeps its first
// N bytes, as the texts of the door's file formats do (names 39, lines 255). A path is never
// cut: PATHSTR is the text without a bound, which keeps every byte it is given.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace zando {

// The bound of a text that keeps everything.
inline constexpr std::size_t kUnbounded = std::string_view::npos;

// A text of at most N bytes (N = kUnbounded: every byte).
template <std::size_t N>
class Str {
 public:
  static constexpr std::size_t kMax = N;  // the most bytes it keeps
  Str() = default;
  Str(std::string_view s) : s_(s.substr(0, N)) {}
  Str(const char* s) : Str(std::string_view(s)) {}
  Str(const std::string& s) : Str(std::string_view(s)) {}
  Str& operator=(std::string_view s) {
    s_.assign(s.substr(0, N));
    return *this;
  }
  Str& operator=(const char* s) { return *this = std::string_view(s); }
  Str& operator=(const std::string& s) { return *this = std::string_view(s); }
  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }
  operator std::string_view() const { return s_; }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  const char* c_str() const { return s_.c_str(); }
  char operator[](std::size_t i) const { return s_[i]; }
  friend bool operator==(const Str& a, std::string_view b) { return a.s_ == b; }

 private:
  std::string s_;
};

// A path of the host: a text without a bound, for a path cut short names another file. The
// system refuses a path longer than kLongest bytes (PATH_MAX with its terminating NUL); fits()
// says whether this one is within that limit, so that whoever takes a path from outside refuses
// a longer one with an error of its own instead of shortening it.
class PATHSTR : public Str<kUnbounded> {
 public:
  static constexpr std::size_t kLongest = PATH_MAX - 1;
  using Str::Str;
  using Str::operator=;
  bool fits() const { return size() <= kLongest; }
};

using STR39 = Str<39>;
using Str255 = Str<255>;

// Appends b to a and cuts the result at 255 bytes.
inline std::string cat255(std::string_view a, std::string_view b) {
  std::string r(a.substr(0, 255));
  if (r.size() < 255) r.append(b.substr(0, 255 - r.size()));
  return r;
}

}  // namespace zando
