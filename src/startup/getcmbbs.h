// The door's start-up: the command line the BBS started it with, the drop file it names, the
// report and log of a start-up error, and the exit action that blanks a PCBoard drop file after
// a lost carrier. GETCOMMAND is the module's start action.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/doorlib.h"  // CHECKENVIRONMENT runs just before GETCOMMAND

namespace zando {

// The module's start action. Puts GCEXIT in the exit chain, then reads every argument from
// left to right into the door state, has the drop file read, and settles local or remote play,
// the port, the hall-of-fame path and the time allowance; its last step opens the caller's line
// through SETPORT. Any bad argument ends the program through SHOWERROR. Runs once, after the
// door state, terminal, settings and identity (CHECKENVIRONMENT) modules have started.
// argv[0] is the program itself.
void GETCOMMAND(int argc, char** argv);
void GETCOMMAND(const std::vector<std::string>& args);

// The page length a window of `rows` rows gives (a telnet window-size report, the terminal's
// size, the terminal probe's measure), counted as a drop file's screen length is: above 23, two
// lines less, never below 23 then; at most 255.
uint8_t window_page_length(int rows);

// The usage summary that --help prints to standard output (before any console is up).
std::string usage_text();

// Reports a start-up error on the operator's console, appends it to the error log, pauses five
// seconds and ends the program with exit code 255.
[[noreturn]] void SHOWERROR(uint8_t PARAM, std::string_view PASSTR);
// The start-up error report as one line ending in a newline, when SHOWERROR found no operator's
// console to show it on; empty otherwise.
std::string unshown_error_report();
// The message line of an error number, with PASSTR put in where the message takes it.
std::string error_message(uint8_t PARAM, std::string_view PASSTR);

// The end of a call whose caller hung up before the door could read the line: an entry in the
// error log saying what the door saw (so that nobody hunts a fault of the line), the carrier
// counted as lost, and exit code 0, as for any hang-up.
[[noreturn]] void end_on_line_gone(std::string_view seen);

// What the caller is told when an I/O error ends the call.
inline constexpr const char* kFilesUnusableLine =
    "The game's files cannot be used right now; please tell the sysop.";
// The report of an I/O error that ends the call (the door's hooks().file_error): one line to
// the caller and an entry in the error log naming the file, the operation and the reason, in
// the log's five-line form. Returns; the caller of the hook ends the program.
void REPORTFILEERROR(int code, const std::string& path, std::string_view operation,
                     std::string_view reason);

// Exit action: after a PCBoard 14 call whose carrier was lost, blanks PCBOARD.SYS from its
// tenth byte on, keeping its length.
void GCEXIT();

// The step that opens the caller's line at the end of start-up (SETPORT unless replaced);
// tests put a fake in its place. An empty function puts SETPORT back.
void set_port_opener(std::function<uint8_t()> opener);

// Back to the load state (tests).
void reset_getcmbbs();

}  // namespace zando
