// The keys of the terminal channel: the caller's line and the operator's keyboard merged into
// one stream, with the minute's bell and the time-out while a caller is silent, the carrier
// watch, and the operator's function keys taken out on the way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace zando {

// Waits for one key from either side and returns it (never an extended key).
uint8_t READPORTKEY();
// A key waits on either side; does not wait.
bool PORTKEYPRESSED();
// Throws away every waiting key on both sides.
void CLEARBUFFERS();
// Reads one edited line, echoing what it keeps; Enter ends it.
void GETSTRING(std::string& GSTR);

// A key pushed into the local keyboard queue (the console's keys arrive here too).
void push_local_key(platform::KeyEvent key);

// Back to the load state: no key waiting, and every idle wait first flushes the caller's
// output, paints the operator's console and notices a hang-up (reset_terminal calls it).
void reset_keys();

}  // namespace zando
