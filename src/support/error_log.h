// The error log the operator reads (LOGFILE): entries of five CR LF lines, appended and never
// removed, shared by every node of the BBS: the door's name, what happened "at" the time of the
// call, "ERROR" and its number (or, for an end that was no error, what ended the call), a line
// of detail, and an empty line.
#pragma once

#include <string>
#include <string_view>

namespace zando {

// "9:5:7  3/14/1993": the door's start time and date, without leading zeros, as entries stamp
// the call.
std::string call_stamp();

// Appends one entry, in one write so that the entries of several nodes never interleave; the
// log is created when missing. False when it could not be written.
bool append_log_entry(std::string_view what, int code, std::string_view detail);
// The same entry with `status` in place of the error number's line ("NO CARRIER").
bool append_log_note(std::string_view what, std::string_view status, std::string_view detail);

}  // namespace zando
