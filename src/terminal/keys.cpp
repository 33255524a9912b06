// The keys of the terminal channel. The operator's keys come from the console into a local
// keyboard buffer, with the escape sequences of keys the console could not name taken out and
// the function keys handed to the operator-key handler; the caller's come from the line. A
// wait for a key blocks in the idle wait, never spinning, until a key, a hang-up or the
// minute's deadline.
#include "terminal/keys.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "platform/signals.h"
#include "serial/async.h"
#include "serial/key_sequences.h"
#include "terminal/iolib.h"
#include "terminal/iosupp.h"

namespace zando {
namespace {

struct LocalKeyboard {
  std::deque<platform::KeyEvent> keys;  // the local keyboard buffer
  KeySequenceFilter key_filter;         // escape sequences the console did not know
  std::string filtered;
};

LocalKeyboard& K() {
  static LocalKeyboard k;
  return k;
}

// In local play the operator's terminal is the only side: when it is gone (hang-up, end of
// file, EIO) the door ends the orderly way, as a remote call ends on carrier loss.
bool local_side_gone() {
  if (platform::hangup_signalled()) return true;
  auto* c = platform::host().console;
  return c && c->gone();
}

// Moves keys the console has into the local keyboard buffer (the run-time's key test). A key
// sequence the console could not name comes as its bytes: it is taken out whole. The console
// has already waited for the rest of a key, so an ESC that ends what it has is the Esc key.
void take_console_keys() {
  auto* c = platform::host().console;
  if (!c) return;
  LocalKeyboard& k = K();
  auto pass = [&k] {
    for (char ch : k.filtered) k.keys.push_back({static_cast<uint8_t>(ch), 0});
    k.filtered.clear();
  };
  while (auto key = c->read_key()) {
    if (key->ch == 0) {  // an extended key ends whatever came before it
      k.key_filter.finish(k.filtered);
      pass();
      k.keys.push_back(*key);
      continue;
    }
    k.key_filter.feed(&key->ch, 1, 0, k.filtered);
    pass();
  }
  k.key_filter.finish(k.filtered);
  pass();
}

// True when an ordinary key waits at the head of the local keyboard buffer; extended keys met
// on the way are taken and handed to the operator-key handler.
bool LOCALKEYPRESSED() {
  take_console_keys();
  auto& keys = K().keys;
  if (keys.empty()) return false;
  bool extended;
  do {
    platform::KeyEvent k = keys.front();
    extended = k.ch == 0;
    if (extended) {
      keys.pop_front();
      CHECKSECONDKEY(k.scan);
      take_console_keys();
    }
  } while (!keys.empty() && extended);
  return !keys.empty() && keys.front().ch != 0;
}

uint8_t local_key_read() {
  auto& keys = K().keys;
  uint8_t ch = keys.front().ch;
  keys.pop_front();
  return ch;
}

// One wait of the remote key loop: until the carrier goes, a key or byte waits, or the
// inactivity count reaches a minute.
struct WaitResult {
  bool carrier, local_key, received, stalled;
};
// Set while the remote key wait sleeps straight after its own look at the line (the carrier,
// then the keys), or with that look left to the wait's own poll: the wait's preparation
// (before_wait) need not look again.
bool g_line_just_looked = false;

// Where the wait watches the line whole, the loop's first look is the wait itself (it ends at
// once on a key or a hang-up), and each wait's look stands for the carrier check after it: a
// key costs one poll, one read and one write.
WaitResult remote_wait() {
  DoorState& d = door();
  bool look = !line_watched_by_wait();
  bool woke = false;
  uint64_t looks = 0;
  for (;;) {
    WaitResult r{};
    if (!look) {
      r.carrier = carrier_unless_signalled();
    } else {
      r.carrier = woke ? carrier_after_wait(looks) : CARRIER();
    }
    if (!r.carrier) return r;
    r.local_key = LOCALKEYPRESSED();
    if (r.local_key) return r;
    r.received = look ? CHARREADY() : received_waiting();
    look = true;
    woke = false;
    if (r.received) return r;
    r.stalled = d.ZEB_STALL.get() >= TICKS_PER_MINUTE;
    if (r.stalled) return r;
    if (!dos_busy()) {
      // A lone ESC from the caller becomes the Esc key once the line stays quiet a moment.
      int64_t deadline = d.ZEB_STALL.tick_when(TICKS_PER_MINUTE);
      int64_t held = held_key_deadline();
      ScopedDeadline dl(held >= 0 ? std::min(deadline, held) : deadline);
      g_line_just_looked = true;
      struct Done {
        ~Done() { g_line_just_looked = false; }
      } done;
      looks = line_looks();
      d.ZEB_WAIT();
      woke = true;
    }
  }
}

// Runs before every idle wait: the caller's output leaves, the operator's screen is painted,
// a caller who hung up (or a hang-up signal) ends the door here, whichever loop waits, and the
// work put off until the answer had left is done.
// Notes when the flush took new bytes from the line: they no longer wake the wait.
void before_wait() {
  static bool busy = false;
  if (busy) return;  // a flush that itself waits for the line
  busy = true;
  struct Done {
    ~Done() { busy = false; }
  } done;
  if (door().ZEB_LOCAL) {
    if (local_side_gone()) end_program(0);
  } else {
    // The remote key wait has just found the carrier up and no key, or leaves that look to
    // the wait: the collected answer leaves at once (a write that finds the line gone ends
    // the door there).
    const bool looked = std::exchange(g_line_just_looked, false);
    uint64_t before = received_total();
    if (looked) {
      send_collected();
    } else {
      FLUSHOUTPUT();
    }
    if (received_total() != before) hooks().input_arrived = true;
    if (!looked && !CARRIER()) DOTIMEOUT(false);
  }
  paint_console();
  // The answer has left: what was put off until then is done before the door sleeps.
  run_after_answer();
}

// Before a key is read: an answer with work put off until it has left (a settled deal's save)
// leaves now, also when the next key is already there and the door will not wait for it.
void finish_answer() {
  if (!hooks().after_answer) return;
  if (door().ZEB_LOCAL) {
    paint_console();
    run_after_answer();
  } else {
    send_collected();  // the answer first; then the line's bytes move into the ring
    FLUSHOUTPUT();
  }
}

}  // namespace

void push_local_key(platform::KeyEvent key) {
  K().keys.push_back(key);
}

void reset_keys() {
  LocalKeyboard& k = K();
  k.keys.clear();
  k.key_filter.reset();
  k.filtered.clear();
  hooks().before_wait = before_wait;
}

uint8_t READPORTKEY() {
  DoorState& d = door();
  finish_answer();
  d.ZEB_STALL.set(0);
  uint8_t key;
  if (d.ZEB_LOCAL) {
    ScopedDeadline forever(platform::kNoDeadline);
    while (!LOCALKEYPRESSED()) {
      // A hang-up in local play ends the door the orderly way.
      if (local_side_gone()) end_program(0);
      d.ZEB_WAIT();
    }
    key = local_key_read();
  } else {
    WaitResult r = remote_wait();
    bool ran_out = false;
    if (r.carrier && !r.received && !r.local_key && r.stalled) {
      SENDSTRING("\x07", false);
      r = remote_wait();
      ran_out = r.carrier && !r.received && !r.local_key && r.stalled;
    }
    // The wait has just looked at the carrier and the line.
    if (!r.carrier) DOTIMEOUT(false);
    if (ran_out) DOTIMEOUT(true);
    if (r.received || CHARREADY()) {
      key = READBUFFER();
    } else {
      // The wait ended on a local key; an operator key in between may have taken it.
      while (!LOCALKEYPRESSED()) {
        r = remote_wait();
        if (!r.carrier) DOTIMEOUT(false);
        if (r.received) break;
        if (r.stalled) DOTIMEOUT(true);
      }
      key = CHARREADY() ? READBUFFER() : local_key_read();
    }
  }
  d.ZEB_STALL.set(0);
  return key;
}

bool PORTKEYPRESSED() {
  if (door().ZEB_LOCAL) return LOCALKEYPRESSED();
  bool received = CHARREADY();
  bool local = LOCALKEYPRESSED();
  return received || local;
}

void CLEARBUFFERS() {
  while (LOCALKEYPRESSED()) local_key_read();
  if (!door().ZEB_LOCAL) CLEARINBUFFER();
}

void GETSTRING(std::string& GSTR) {
  GSTR.clear();
  uint8_t ch;
  do {
    ch = READPORTKEY();
    if (ch >= 32 && ch <= 126) {
      // Only what is kept is echoed: a paste past the end of the line shows nothing more.
      if (GSTR.size() < 255) {
        GSTR.push_back(static_cast<char>(ch));
        SENDSTRING(std::string(1, static_cast<char>(ch)), false);
      }
    } else if ((ch == 8 || ch == 127) && !GSTR.empty()) {  // Backspace sends either
      GSTR.pop_back();
      SENDSTRING("\x08\x20\x08", false);
    }
  } while (ch != 13);
  SENDSTRING("", true);
}

}  // namespace zando
