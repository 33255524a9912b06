// Receive ring, buffered sending, carrier and hang-up over a line device.
#include "serial/async.h"

#include <array>
#include <string>
#include <vector>

#include "doorstate/runtime.h"
#include "platform/signals.h"

namespace zando {
namespace {

constexpr std::size_t kFlushAt = 512;  // a screen leaves in a handful of writes

struct SerialState {
  std::array<uint8_t, ICOM_MAXBUFF + 1> ICOM_PORTBUFFER{};  // indexed 1..1024
  int16_t ICOM_BUFFLIMIT = ICOM_MAXBUFF;
  int16_t ICOM_BUFFSIZE = 0;
  int16_t ICOM_BUFFEND = 1;
  int16_t ICOM_BUFFSTART = 1;
  std::unique_ptr<platform::LineDevice> line;
  std::vector<uint8_t> out;
  bool gone = false;  // the line reported hang-up
};

SerialState& S() {
  static SerialState s;
  return s;
}

void store_received(uint8_t b) {
  SerialState& s = S();
  if (s.ICOM_BUFFSIZE < s.ICOM_BUFFLIMIT) {
    s.ICOM_PORTBUFFER[s.ICOM_BUFFEND] = b;
    s.ICOM_BUFFEND = s.ICOM_BUFFEND >= s.ICOM_BUFFLIMIT ? 1 : s.ICOM_BUFFEND + 1;
    ++s.ICOM_BUFFSIZE;
  }
}

// Takes what the line has into the ring, as the receive interrupt would.
void pump() {
  SerialState& s = S();
  if (!s.line || s.gone) return;
  uint8_t buf[256];
  for (;;) {
    std::size_t room = static_cast<std::size_t>(s.ICOM_BUFFLIMIT - s.ICOM_BUFFSIZE);
    if (room == 0) room = 1;  // read and lose it, as a full ring does
    long n = s.line->read_some(buf, std::min(room, sizeof buf));
    if (n < 0) {
      s.gone = true;
      return;
    }
    if (n == 0) return;
    for (long i = 0; i < n; ++i) store_received(buf[i]);
    if (static_cast<std::size_t>(n) < std::min(room, sizeof buf)) return;
  }
}

[[noreturn]] void timeout_now() {
  if (hooks().dotimeout) hooks().dotimeout(false);
  end_program(0);
}

}  // namespace

uint8_t INTINIT() {
  DoorState& d = door();
  SerialState& s = S();
  s.ICOM_PORTBUFFER.fill(' ');
  s.ICOM_BUFFEND = s.ICOM_BUFFSTART = 1;
  s.ICOM_BUFFSIZE = 0;
  s.ICOM_BUFFLIMIT = ICOM_MAXBUFF;
  if (!s.line) return (d.FOSS_INIT & 2) ? 31 : 0;
  return 0;
}

void FLUSHOUTPUT() {
  SerialState& s = S();
  std::size_t off = 0;
  while (off < s.out.size()) {
    if (!s.line || s.gone) break;
    long n = s.line->write_some(s.out.data() + off, s.out.size() - off);
    if (n < 0) {
      s.gone = true;
      break;
    }
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      door().ZEB_STALL.set(1);
      continue;
    }
    // The line takes no more now: wait, watching the carrier and the one-minute stall.
    if (!dos_busy()) {
      ScopedDeadline dl(door().ZEB_STALL.tick_when(TICKS_PER_MINUTE));
      door().ZEB_WAIT();
    }
    if (!CARRIER() || door().ZEB_STALL.get() >= TICKS_PER_MINUTE) {
      s.out.clear();
      timeout_now();
    }
  }
  s.out.clear();
  if (s.gone && door().ZEB_CHECKCD) {
    door().ZEB_CDLOST = true;
  }
}

void SENDCHAR(uint8_t outchar) {
  DoorState& d = door();
  d.ZEB_STALL.set(1);
  if (d.ZEB_CMODE != COM_INTERNAL && d.ZEB_CMODE != COM_FOSSIL) return;
  SerialState& s = S();
  if (s.gone || platform::hangup_signalled()) {
    if (!CARRIER()) {
      s.out.clear();
      timeout_now();
    }
    return;  // carrier not watched: bytes to a dead line go nowhere
  }
  s.out.push_back(outchar);
  if (s.out.size() >= kFlushAt) FLUSHOUTPUT();
}

bool CHARREADY() {
  DoorState& d = door();
  if (d.ZEB_CMODE != COM_INTERNAL && d.ZEB_CMODE != COM_FOSSIL) return false;
  if (S().ICOM_BUFFSIZE == 0) pump();
  return S().ICOM_BUFFSIZE > 0;
}

uint8_t READBUFFER() {
  if (!CHARREADY()) return 0;
  SerialState& s = S();
  uint8_t b = s.ICOM_PORTBUFFER[s.ICOM_BUFFSTART];
  s.ICOM_BUFFSTART = s.ICOM_BUFFSTART >= s.ICOM_BUFFLIMIT ? 1 : s.ICOM_BUFFSTART + 1;
  --s.ICOM_BUFFSIZE;
  return b;
}

void CLEARINBUFFER() {
  DoorState& d = door();
  if (d.ZEB_CMODE != COM_INTERNAL && d.ZEB_CMODE != COM_FOSSIL) return;
  pump();
  SerialState& s = S();
  s.ICOM_BUFFEND = s.ICOM_BUFFSTART;
  s.ICOM_BUFFSIZE = 0;
}

bool CARRIER() {
  DoorState& d = door();
  if (!d.ZEB_CHECKCD || d.ZEB_LOCAL) return true;
  SerialState& s = S();
  bool cd = !platform::hangup_signalled() && !s.gone && s.line && s.line->carrier();
  if (!cd) d.ZEB_CDLOST = true;
  return cd;
}

void DROPCARRIER() {
  DoorState& d = door();
  if (d.ZEB_LOCAL) return;
  d.ZEB_CDLOST = true;
  SerialState& s = S();
  if (s.line && !s.gone) {
    FLUSHOUTPUT();
    s.line->drop_dtr();
  }
}

void install_line(std::unique_ptr<platform::LineDevice> line, ZEB_COMMODE mode) {
  SerialState& s = S();
  s.line = std::move(line);
  s.gone = false;
  door().ZEB_CMODE = mode;
  if (auto* w = platform::host().waiter) w->set_line_fd(s.line ? s.line->poll_fd() : -1);
}

platform::LineDevice* current_line() { return S().line.get(); }

void reset_serial() {
  SerialState& s = S();
  s.line.reset();
  s.out.clear();
  s.gone = false;
  s.ICOM_BUFFEND = s.ICOM_BUFFSTART = 1;
  s.ICOM_BUFFSIZE = 0;
  s.ICOM_BUFFLIMIT = ICOM_MAXBUFF;
  if (auto* w = platform::host().waiter) w->set_line_fd(-1);
}

}  // namespace zando
