// The serial driver over a line device: the 1024-byte receive ring (filled whenever the door
// looks at the line, as the receive interrupt would), bytes for the caller collected and sent
// whole when the door waits for a key, the carrier watch, the one-minute send stall and the
// hang-up. INTINIT chooses the line: the line the BBS handed over (COM_FOSSIL), or a serial
// device (COM_INTERNAL) when the sysop asked for one.
#include "serial/async.h"

#include <algorithm>
#include <array>
#include <string>

#include "doorstate/runtime.h"
#include "platform/lines.h"
#include "platform/signals.h"
#include "serial/line_codec.h"

namespace zando {
namespace {

// Bytes for the caller collect until the door waits for a key, so that the answer to a key
// leaves in one write: one packet on a network line, where a second write of the same answer
// would wait a round trip for the caller's acknowledgement of the first (Nagle's algorithm on a
// relay's connection the door cannot tune). The bytes collected are bounded by how well the
// line keeps up. While it takes each write whole at once, holding bytes back delays nothing the
// caller sees: the door produces a screen far faster than any line carries it. Once a write has
// found the line full (a serial device is always treated so), the door writes every few hundred
// bytes, so that Space or Esc typed during a long display acts within a line or so of what the
// line already holds. A line that takes a whole answer at once while the door waits for a key
// is trusted again.
constexpr std::size_t kAnswerMax = 4096;  // a whole screen of this game, with room to spare
constexpr std::size_t kFlushAt = 512;     // a line that falls behind: a few lines at a time
constexpr std::size_t kReadChunk = 256;
// One look at the line takes at most this much; a flood beyond it waits for the next look.
constexpr std::size_t kMaxReadPerPump = 4 * ICOM_MAXBUFF;
constexpr int32_t kDropTicks = 36;       // DTR stays down about two seconds
constexpr int64_t kExitFlushTicks = 18;  // at the end, a stuck line gets about a second

struct SerialState {
  std::array<uint8_t, ICOM_MAXBUFF + 1> ICOM_PORTBUFFER{};  // indexed 1..1024
  int16_t ICOM_BUFFLIMIT = ICOM_MAXBUFF;
  int16_t ICOM_BUFFSIZE = 0;
  int16_t ICOM_BUFFEND = 1;
  int16_t ICOM_BUFFSTART = 1;
  std::unique_ptr<platform::LineDevice> line;
  std::string out;      // bytes for the caller, already encoded for the line
  std::string cleaned;  // one read after the input filter
  std::string keys;     // one read after the key-sequence filter
  InputFilter filter;
  KeySequenceFilter key_filter;
  OutputEncoder encoder;
  bool filter_on = false;  // a handed-over line: telnet commands and Enter forms are cleaned
  bool gone = false;       // the line reported hang-up
  uint64_t stored = 0;     // bytes ever stored in the ring
  bool closed = false;     // the exit action ran: nothing more goes out
  bool flushing = false;
  bool behind = false;  // a write found the line full since the door last waited with all sent
  bool timing_out = false;
  int stdin_fd = 0;
  int stdout_fd = 1;
  bool on_socket = false;         // the handed-over line is the inherited socket
  std::string gone_before_start;  // what the door saw of a line whose caller had gone
};

// The driver's one state. A plain object rather than one made at first use: the door asks for
// it for every byte it sends, and nothing before main sends or reads.
SerialState g_serial;

SerialState& S() {
  return g_serial;
}

bool line_mode() {
  ZEB_COMMODE m = door().ZEB_CMODE;
  return m == COM_INTERNAL || m == COM_FOSSIL;
}

bool telnet_line() {
  return door().ZEB_TELNET && door().ZEB_CMODE == COM_FOSSIL;
}

void reset_ring() {
  SerialState& s = S();
  s.ICOM_PORTBUFFER.fill(' ');
  s.ICOM_BUFFEND = 1;
  s.ICOM_BUFFSTART = 1;
  s.ICOM_BUFFSIZE = 0;
  s.ICOM_BUFFLIMIT = ICOM_MAXBUFF;
}

void store_received(uint8_t b) {
  SerialState& s = S();
  if (s.ICOM_BUFFSIZE < s.ICOM_BUFFLIMIT) {
    s.ICOM_PORTBUFFER[s.ICOM_BUFFEND] = b;
    s.ICOM_BUFFEND = s.ICOM_BUFFEND >= s.ICOM_BUFFLIMIT ? 1 : s.ICOM_BUFFEND + 1;
    ++s.ICOM_BUFFSIZE;
    ++s.stored;
  }
  // else: the ring is full and the byte is lost, as on the UART
}

// The line hung up: it stops waking the idle wait (a hung-up descriptor polls ready forever).
void mark_gone() {
  SerialState& s = S();
  s.gone = true;
  if (auto* w = platform::host().waiter) w->set_line_fd(-1);
}

// Keys of one read go to the ring without the escape sequences of cursor and function keys.
void store_keys(const uint8_t* p, std::size_t n) {
  SerialState& s = S();
  s.keys.clear();
  const uint64_t reports = s.key_filter.position_report_count();
  s.key_filter.feed(p, n, now_tick(), s.keys);
  for (char c : s.keys) store_received(static_cast<uint8_t>(c));
  // An answer the probe waits for wakes a wait as a key would.
  s.stored += s.key_filter.position_report_count() - reports;
}

// Takes what the line has into the ring, as the receive interrupt would. True when the line
// gave bytes.
bool read_line() {
  SerialState& s = S();
  if (!s.line || s.gone || s.closed) return false;
  uint8_t buf[kReadChunk];
  std::size_t total = 0;
  while (total < kMaxReadPerPump) {
    long n = s.line->read_some(buf, sizeof buf);
    if (n < 0) {
      mark_gone();
      return total > 0;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (s.filter_on) {
      s.cleaned.clear();
      s.filter.feed(buf, static_cast<std::size_t>(n), s.cleaned);
      store_keys(reinterpret_cast<const uint8_t*>(s.cleaned.data()), s.cleaned.size());
    } else {
      store_keys(buf, static_cast<std::size_t>(n));
    }
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  return total > 0;
}

void pump() {
  SerialState& s = S();
  if (read_line() || s.key_filter.deadline() < 0) return;
  // The line stayed quiet: a lone ESC whose time has come is the Esc key.
  s.keys.clear();
  s.key_filter.expire(now_tick(), s.keys);
  for (char c : s.keys) store_received(static_cast<uint8_t>(c));
}

// The time-out report (DOTIMEOUT) ends the program; a second report while the first runs
// (it may touch the dead line itself) just ends it.
[[noreturn]] void timeout_now() {
  SerialState& s = S();
  s.out.clear();
  if (!s.timing_out && hooks().dotimeout) {
    s.timing_out = true;
    struct Done {
      ~Done() { S().timing_out = false; }
    } done;
    hooks().dotimeout(false);
  }
  end_program(0);
}

// Writes what is collected. Without a deadline (kNoDeadline) it waits as long as the line
// makes progress and ends the program on carrier loss or a minute without progress; with one
// (the exit action) it gives up at that tick and never ends the program.
void write_out(int64_t give_up_tick) {
  SerialState& s = S();
  if (s.flushing) return;  // the wait below flushes again through the idle hook
  s.flushing = true;
  struct Done {
    ~Done() { S().flushing = false; }
  } done;
  const bool may_end = give_up_tick == platform::kNoDeadline;
  DoorState& d = door();
  std::size_t off = 0;
  int64_t progress_tick = now_tick();
  bool waited = false;
  while (off < s.out.size() && s.line && !s.gone && !s.closed) {
    if (may_end && platform::hangup_signalled()) break;
    bool cts = d.ZEB_CMODE != COM_INTERNAL || s.line->clear_to_send();
    long n = cts ? s.line->write_some(reinterpret_cast<const uint8_t*>(s.out.data()) + off,
                                      s.out.size() - off)
                 : 0;
    if (n < 0) {
      mark_gone();
      break;
    }
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      progress_tick = now_tick();
      if (off < s.out.size()) s.behind = true;
      continue;
    }
    // The line takes nothing now (full, or CTS low): keep taking input as the UART would,
    // watch the carrier and the one-minute stall, and wait a tick at a time (a full line does
    // not wake the idle wait).
    pump();
    int64_t stall_end = progress_tick + TICKS_PER_MINUTE;
    if (may_end) {
      if (!CARRIER() || now_tick() >= stall_end) timeout_now();
    } else if (now_tick() >= give_up_tick) {
      break;
    }
    waited = true;
    s.behind = true;
    int64_t wake = std::min(now_tick() + 1, may_end ? stall_end : give_up_tick);
    if (may_end) {
      ScopedDeadline dl(wake);
      if (!dos_busy()) d.ZEB_WAIT();
    } else if (auto* w = platform::host().waiter) {
      w->wait_until(wake);
    }
  }
  s.out.clear();
  // The last byte was handed over only now: the caller's quiet time starts here.
  if (waited && may_end) d.ZEB_STALL.set(1);
  if (may_end && (s.gone || platform::hangup_signalled()) && !CARRIER()) timeout_now();
}

// The exit action of either line: what is collected leaves (briefly), the line is put back as
// it was found, and with `let_go` the door drops its descriptors of it at once.
void end_line(bool let_go) {
  SerialState& s = S();
  if (s.closed) return;
  if (!s.out.empty()) write_out(now_tick() + kExitFlushTicks);
  s.out.clear();
  s.closed = true;
  if (s.line) s.line->release();
  if (auto* w = platform::host().waiter) w->set_line_fd(-1);
  if (let_go) s.line.reset();
}

uint8_t ASYNCINIT() {
  DoorState& d = door();
  std::size_t port = d.ZEB_PORTNUM;
  std::string path;
  if (port < d.ZEB_COMDEVICE.size() && !d.ZEB_COMDEVICE[port].empty()) {
    path = d.ZEB_COMDEVICE[port];
  } else {
    path = "/dev/ttyS" + std::to_string(port);
  }
  auto line = platform::open_serial_device(path);
  // Unlike a UART, a device can be missing or refused: the start-up reports it as a line that
  // could not be initialised.
  if (!line) return 31;
  push_exit_action("ASYNCEND", [] { end_line(false); });
  reset_ring();
  install_line(std::move(line), COM_INTERNAL);
  d.ZEB_CSTR = " Internal Comm Active";
  return 0;
}

// The line the BBS handed over, when there is a usable one: the inherited socket first, then
// standard input/output; with --stdio the other way round (a host that relays the caller over
// standard input/output while a socket it names stays open).
bool FOSSILINIT() {
  DoorState& d = door();
  SerialState& s = S();
  std::unique_ptr<platform::LineDevice> line;
  std::string desc;
  auto from_socket = [&] {
    if (line || !platform::line_fd_is_socket(d.ZEB_SOCKETFD)) return;
    line = platform::open_socket_line(d.ZEB_SOCKETFD, d.ZEB_TELNET);
    desc = (d.ZEB_TELNET ? " Telnet socket " : " Socket ") + std::to_string(d.ZEB_SOCKETFD);
    s.on_socket = line != nullptr;
  };
  auto from_stdio = [&] {
    if (line) return;
    std::string kind;
    line = platform::open_stdio_line(s.stdin_fd, s.stdout_fd, d.ZEB_TELNET, &kind);
    desc = " Standard I/O (" + kind + ")";
  };
  s.on_socket = false;
  if (d.ZEB_STDIO) {
    from_stdio();
    if (line) platform::let_go_of_socket(d.ZEB_SOCKETFD, s.stdin_fd, s.stdout_fd);
    from_socket();
  } else {
    from_socket();
    from_stdio();
  }
  if (!line) return false;
  // Terminal modes come back at every end; F@ also lets go of the line there.
  bool let_go = (d.FOSS_INIT & 4) != 0;
  push_exit_action("FOSSILEND", [let_go] { end_line(let_go); });
  install_line(std::move(line), COM_FOSSIL);
  CLEARINBUFFER();
  d.ZEB_CSTR = desc;
  if (d.ZEB_TELNET) {
    // The door echoes and wants every key at once: a client the host left in line mode
    // switches over; one already there takes these as repeats and answers nothing.
    const uint8_t hello[] = {TN_IAC, TN_WILL, TN_ECHO, TN_IAC, TN_WILL, TN_SGA};
    s.out.append(reinterpret_cast<const char*>(hello), sizeof hello);
  }
  return true;
}

}  // namespace

uint8_t INTINIT() {
  DoorState& d = door();
  SerialState& s = S();
  reset_ring();
  s.gone_before_start.clear();
  if (d.FOSS_INIT & 1) return ASYNCINIT();
  if (FOSSILINIT()) return 0;
  // Standard input/output were the caller's line, but the caller hung up before the door got
  // here: the call is over, and no other line may stand in for it.
  s.gone_before_start = platform::stdio_line_gone(s.stdin_fd, s.stdout_fd);
  if (!s.gone_before_start.empty()) return 31;
  // A serial device only when the sysop asked for one (F-, /I, or the port's device in the
  // settings file): the first one is often the system console, which must never be touched.
  bool mapped = d.ZEB_PORTNUM < d.ZEB_COMDEVICE.size() && !d.ZEB_COMDEVICE[d.ZEB_PORTNUM].empty();
  if ((d.FOSS_INIT & 2) || !mapped) return 31;
  return ASYNCINIT();
}

void FLUSHOUTPUT() {
  SerialState& s = S();
  // The door is about to wait or look for a key: what the line holds moves into the ring now,
  // as the receive interrupt would have moved it, so pending input cannot keep waking the
  // idle wait of a loop that reads no keys.
  if (line_mode() && !s.closed) pump();
  send_collected();
  run_after_answer();
}

void send_collected() {
  SerialState& s = S();
  if (s.out.empty()) return;
  if (!line_mode() || s.closed) {
    s.out.clear();
    return;
  }
  // Called whenever the door waits or is about to: an answer that leaves whole and at once
  // shows a line that keeps up again.
  s.behind = false;
  write_out(platform::kNoDeadline);
}

namespace {

// Collects `bytes` for the caller, encoded for the line, writing whenever the collection
// reaches its bound (see kAnswerMax); SENDCHAR and send_text in one. The caller's quiet time
// restarts with what is sent. The clock is read when the collection starts, not for each byte:
// the rest follow within the same moment, since what is collected leaves before the door waits
// (and a send that had to wait for the line restarts it again).
void collect(std::string_view bytes) {
  DoorState& d = door();
  SerialState& s = S();
  if (s.out.empty()) d.ZEB_STALL.set(1);
  const ZEB_COMMODE mode = d.ZEB_CMODE;
  if ((mode != COM_INTERNAL && mode != COM_FOSSIL) || s.closed) return;
  const bool utf8 = d.ZEB_UTF8, telnet = d.ZEB_TELNET && mode == COM_FOSSIL;
  const bool letters = d.ZEB_SUITLETTERS;
  while (!bytes.empty()) {
    if (s.gone || platform::hangup_signalled()) {
      if (!CARRIER()) timeout_now();
      return;  // carrier not watched: bytes to a dead line go nowhere
    }
    const std::size_t bound = !s.behind && mode != COM_INTERNAL ? kAnswerMax : kFlushAt;
    bytes.remove_prefix(s.encoder.put(bytes, utf8, telnet, s.out, bound, letters));
    if (s.out.size() >= bound) write_out(platform::kNoDeadline);
  }
}

}  // namespace

void SENDCHAR(uint8_t outchar) {
  const char c = static_cast<char>(outchar);
  collect(std::string_view(&c, 1));
}

void send_text(std::string_view bytes) {
  if (!bytes.empty()) collect(bytes);
}

bool send_unencoded(std::string_view bytes) {
  door().ZEB_STALL.set(1);
  SerialState& s = S();
  if (!line_mode() || !s.line || s.closed) return false;
  if (s.gone || platform::hangup_signalled()) {
    if (!CARRIER()) timeout_now();
    return false;
  }
  s.out.append(bytes);
  if (s.out.size() >= kFlushAt) write_out(platform::kNoDeadline);
  return true;
}

const std::vector<PositionReport>& position_reports() {
  return S().key_filter.position_reports();
}

void clear_position_reports() {
  S().key_filter.clear_position_reports();
}

uint64_t received_total() {
  return S().stored;
}

bool CHARREADY() {
  if (!line_mode()) return false;
  pump();
  return S().ICOM_BUFFSIZE > 0;
}

uint8_t READBUFFER() {
  SerialState& s = S();
  // A byte the ring holds is taken at once; the line is looked at only when the ring is empty.
  if (!line_mode() || (s.ICOM_BUFFSIZE == 0 && !CHARREADY())) return 0;
  uint8_t b = s.ICOM_PORTBUFFER[s.ICOM_BUFFSTART];
  s.ICOM_BUFFSTART = s.ICOM_BUFFSTART >= s.ICOM_BUFFLIMIT ? 1 : s.ICOM_BUFFSTART + 1;
  --s.ICOM_BUFFSIZE;
  return b;
}

void CLEARINBUFFER() {
  if (!line_mode()) return;
  pump();  // what the line holds now is discarded too, as a purge does
  SerialState& s = S();
  s.ICOM_BUFFEND = s.ICOM_BUFFSTART;
  s.ICOM_BUFFSIZE = 0;
  s.key_filter.purge();
}

int64_t held_key_deadline() {
  SerialState& s = S();
  if (!line_mode() || !s.line || s.gone || s.closed) return -1;
  return s.key_filter.deadline();
}

int line_window_rows() {
  SerialState& s = S();
  if (!line_mode() || !s.line) return 0;
  if (s.filter_on && s.filter.window_rows() > 0) return s.filter.window_rows();
  return s.line->window_rows();
}

bool line_window_refused() {
  return S().filter.window_size_refused();
}

bool ask_window_size() {
  SerialState& s = S();
  if (!telnet_line() || !s.line || s.closed || s.gone) return false;
  const uint8_t ask[] = {TN_IAC, TN_DO, TN_NAWS};
  s.out.append(reinterpret_cast<const char*>(ask), sizeof ask);
  return true;
}

namespace {

// The carrier, the line's own answer given by `line_up` (asked only when the line is watched).
template <class LineUp>
bool carrier_by(LineUp line_up) {
  DoorState& d = door();
  // A hang-up or termination signal from the host ends the call whatever the line says.
  if (platform::hangup_signalled()) {
    d.ZEB_CDLOST = true;
    return false;
  }
  if (!d.ZEB_CHECKCD || d.ZEB_LOCAL) return true;
  if (!line_mode()) return true;  // nothing to watch before a line is open
  SerialState& s = S();
  bool cd = s.line && !s.gone && line_up(*s.line);
  if (!cd) d.ZEB_CDLOST = true;
  return cd;
}

}  // namespace

bool CARRIER() {
  return carrier_by([](platform::LineDevice& line) { return line.carrier(); });
}

bool line_watched_by_wait() {
  SerialState& s = S();
  const platform::Waiter* w = platform::host().waiter;
  return line_mode() && s.line && !s.gone && !s.closed && w && w->watches_line() &&
         s.line->poll_tells_all();
}

bool received_waiting() {
  return line_mode() && S().ICOM_BUFFSIZE > 0;
}

bool carrier_unless_signalled() {
  return carrier_by([](platform::LineDevice&) { return true; });
}

uint64_t line_looks() {
  const platform::Waiter* w = platform::host().waiter;
  return w ? w->last_line_look().count : 0;
}

bool carrier_after_wait(uint64_t looks) {
  const platform::Waiter* w = platform::host().waiter;
  const platform::LineLook seen = w ? w->last_line_look() : platform::LineLook{};
  if (seen.count != looks + 1) return CARRIER();
  return carrier_by([&](platform::LineDevice& line) { return line.carrier_seen(seen.events); });
}

void DROPCARRIER() {
  DoorState& d = door();
  if (d.ZEB_LOCAL) return;
  d.ZEB_CDLOST = true;
  SerialState& s = S();
  if (!line_mode() || !s.line || s.gone || s.closed) return;
  FLUSHOUTPUT();  // the last bytes (the operator's parting noise) go first
  if (d.ZEB_CMODE == COM_FOSSIL) {
    s.line->drop_dtr();
    return;
  }
  // DTR down for 36 ticks. Input no longer matters, so the wait sleeps through it.
  if (auto* w = platform::host().waiter) w->set_line_fd(-1);
  int32_t start = d.ZEB_TIMER.get();
  s.line->drop_dtr();
  while (d.ZEB_TIMER.get() - start < kDropTicks && !platform::hangup_signalled()) {
    ScopedDeadline dl(d.ZEB_TIMER.tick_when(start + kDropTicks));
    if (!dos_busy()) d.ZEB_WAIT();
    s.line->drop_dtr();
  }
  if (auto* w = platform::host().waiter) w->set_line_fd(s.gone ? -1 : s.line->poll_fd());
}

void install_line(std::unique_ptr<platform::LineDevice> line, ZEB_COMMODE mode) {
  SerialState& s = S();
  s.line = std::move(line);
  s.gone = false;
  s.closed = false;
  s.behind = false;
  s.out.clear();
  s.filter.reset();
  s.key_filter.reset();
  s.encoder.reset();
  s.filter_on = mode == COM_FOSSIL;
  door().ZEB_CMODE = mode;
  if (auto* w = platform::host().waiter) w->set_line_fd(s.line ? s.line->poll_fd() : -1);
}

platform::LineDevice* current_line() {
  return S().line.get();
}

bool line_on_socket() {
  return line_mode() && door().ZEB_CMODE == COM_FOSSIL && S().on_socket;
}

const std::string& line_gone_before_start() {
  return S().gone_before_start;
}

void set_standard_io(int in_fd, int out_fd) {
  S().stdin_fd = in_fd;
  S().stdout_fd = out_fd;
}

void reset_serial() {
  SerialState& s = S();
  s.line.reset();
  s.out.clear();
  s.filter.reset();
  s.key_filter.reset();
  s.encoder.reset();
  s.filter_on = false;
  s.gone = false;
  s.closed = false;
  s.flushing = false;
  s.behind = false;
  s.timing_out = false;
  s.stdin_fd = 0;
  s.stdout_fd = 1;
  s.on_socket = false;
  s.gone_before_start.clear();
  reset_ring();
  if (auto* w = platform::host().waiter) w->set_line_fd(-1);
}

}  // namespace zando
