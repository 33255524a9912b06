// The serial driver: the door's only link to the caller. A 1024-byte receive ring filled from
// the line device, bytes to the caller collected and sent whole when the door waits for a key,
// the carrier watch and the hang-up. The line is a serial device (COM_INTERNAL) or the line
// the BBS handed over (COM_FOSSIL: an inherited socket, or standard input/output).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "doorstate/door_state.h"
#include "platform/line.h"
#include "serial/line_codec.h"

namespace zando {

inline constexpr int ICOM_MAXBUFF = 1024;

// Chooses and opens the caller's line and installs its exit action; 0 = ready, 31 = no
// handed-over line is usable and no serial device was asked for (F-, /I or the port's device
// in the settings file), a handed-over line was demanded (F+) and none is usable, or the
// serial device cannot be opened; also 31 when standard input/output were the caller's line
// but the caller had already hung up (line_gone_before_start() then says so). Reads FOSS_INIT,
// ZEB_PORTNUM, ZEB_COMDEVICE, ZEB_SOCKETFD, ZEB_TELNET and ZEB_STDIO.
uint8_t INTINIT();
// What the door saw when INTINIT found the caller's line already hung up; empty otherwise.
const std::string& line_gone_before_start();
// The line in use is the inherited socket (not standard input/output or a serial device).
bool line_on_socket();
// Sends one byte (buffered); may end the program on carrier loss or a line stalled a minute.
void SENDCHAR(uint8_t outchar);
// Sends bytes as SENDCHAR sends each of them, in one pass.
void send_text(std::string_view bytes);
// A received byte waits.
bool CHARREADY();
// The next received byte, or 0 when none waits.
uint8_t READBUFFER();
void CLEARINBUFFER();
bool CARRIER();
void DROPCARRIER();

// For a loop that waits for keys. The idle wait watches the line whole (one file, polled for
// bytes and hang-ups): straight after the door's own work the wait itself is the look at the
// line, as it ends at once on a key or a hang-up.
bool line_watched_by_wait();
// A byte already in the ring, without a look at the line.
bool received_waiting();
// CARRIER without a look at the line: only a hang-up signal counts.
bool carrier_unless_signalled();
// The idle wait's looks at the line so far; taken before a wait, for carrier_after_wait.
uint64_t line_looks();
// CARRIER after a wait: when that wait looked at the line once since `looks` and its look
// shows all, what it saw is the answer (nothing can have happened since); else CARRIER.
bool carrier_after_wait(uint64_t looks);

// Pushes the bytes collected for the caller out to the line (waiting while it is full), then
// runs the work put off until then (hooks().after_answer); may end the program as SENDCHAR
// does.
void FLUSHOUTPUT();
// The write of FLUSHOUTPUT alone, for a wait whose loop has just looked at the line: the bytes
// collected leave without another look for input first.
void send_collected();

// The clock tick at which a lone ESC the line gave last (or an unfinished key sequence) is
// decided, -1 when none is held: a wait for a key sleeps no longer than that.
int64_t held_key_deadline();

// The caller's window height as the line knows it: the telnet window-size report on a
// handed-over line, else the terminal's window size when the line is a terminal; 0 when not
// known.
int line_window_rows();
// The caller's telnet client said it will not report its window size.
bool line_window_refused();
// Asks the caller's telnet client for its window size; false when the line is not the
// caller's own telnet connection (nothing is sent then).
bool ask_window_size();

// How many received bytes have ever been stored in the ring, and reports taken (see below): a
// wait that sees it grow knows a key or an answer came in while it was getting ready to sleep.
uint64_t received_total();

// The cursor-position reports (ESC [ row ; column R) the caller's terminal sent since the last
// clear, oldest first, at most KeySequenceFilter::kMaxReports of them. They never reach the
// ring: no byte of an answer is ever a key.
const std::vector<PositionReport>& position_reports();
void clear_position_reports();
// Bytes that go to the caller exactly as given, past the line's encoder (the terminal probe's
// own UTF-8 character, whatever the door's encoding; it holds no 0xFF, which nothing doubles
// here). False when no line is open, nothing is sent then; may end the program as SENDCHAR
// does.
bool send_unencoded(std::string_view bytes);

// Puts a line device in place as the given driver (start-up and tests).
void install_line(std::unique_ptr<platform::LineDevice> line, ZEB_COMMODE mode);
platform::LineDevice* current_line();
// The descriptors INTINIT takes as standard input/output (tests; 0 and 1 otherwise).
void set_standard_io(int in_fd, int out_fd);
// Back to the load state: no line, an empty ring (tests).
void reset_serial();

}  // namespace zando
