// The drop files of drop_files.h.
#include "kit/drop_files.h"

namespace zando::testing {

// Builds the text of two drop files as strings, leaving the writing to disk to the test. Both
// builders lay out a fixed list of lines by position and pass it to join_lines, which ends each
// one, the last included, with the chosen line end. An empty list gives an empty string.
std::string join_lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// Position is the whole format: an entry added or removed shifts every later one, so the empty
// strings must stay as blank lines. The name goes in as given, so a test wanting capitals passes
// capitals.
std::string door_sys(const std::string& name, int minutes, int rows, const std::string& eol,
                     const std::string& port) {
  return join_lines({port,
                     "38400",
                     "8",
                     "3",
                     "38400",
                     "Y",
                     "Y",
                     "Y",
                     "Y",
                     name,
                     "SPRINGFIELD, IL",
                     "555-555-0100",
                     "555-555-0100",
                     "",
                     "50",
                     "12",
                     "03/13/93",
                     std::to_string(minutes * 60),
                     std::to_string(minutes),
                     "GR",
                     std::to_string(rows),
                     "Y",
                     "",
                     "1",
                     "12/31/99",
                     "7",
                     "Z",
                     "0",
                     "0",
                     "0",
                     "999999",
                     "01/01/70",
                     "/sbbs/data/",
                     "/sbbs/data/",
                     "SYSOP",
                     "JOHNNY",
                     "00:00",
                     "Y",
                     "N",
                     "Y",
                     "7",
                     "0",
                     "03/13/93",
                     "09:05",
                     "08:00",
                     "32767",
                     "0",
                     "0",
                     "0",
                     "TEST ACCOUNT",
                     "0",
                     "0"},
                    eol);
}

// Eleven lines with the node last. The arguments are not in file order: the minutes go after the
// fixed security "50", ahead of the emulation "1".
std::string door32_sys(int comm_type, const std::string& handle, const std::string& bbs,
                       const std::string& real, const std::string& alias, int minutes,
                       const std::string& eol, int node) {
  return join_lines({std::to_string(comm_type), handle, "38400", bbs, "7", real, alias, "50",
                     std::to_string(minutes), "1", std::to_string(node)},
                    eol);
}

}  // namespace zando::testing
