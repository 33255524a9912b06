// Drop files as today's BBSes write them, for the end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace zando::testing {

// The lines, each followed by `eol`.
std::string join_lines(const std::vector<std::string>& lines, const std::string& eol);

// DOOR.SYS in its 52-line form as Synchronet writes it: LF line ends, the caller's name in
// capitals on line 10, "COM1:" for a remote caller also on standard I/O, seconds and minutes
// left on lines 18 and 19, the screen length on line 21. Talisman and ENiGMA write the same
// lines with CR LF.
std::string door_sys(const std::string& name, int minutes = 60, int rows = 24,
                     const std::string& eol = "\n", const std::string& port = "COM1:");

// DOOR32.SYS: comm type (0 local, 1 serial, 2 telnet), handle, baud, BBS, user record, real
// name, alias, security, minutes left, emulation (1 ANSI), node.
std::string door32_sys(int comm_type, const std::string& handle, const std::string& bbs,
                       const std::string& real, const std::string& alias, int minutes = 60,
                       const std::string& eol = "\r\n", int node = 1);

}  // namespace zando::testing
