// The door identity table: who this door is and where its own files lie, read by every kit
// module through the accessors. Only the error-log entry may move, once, at start-up, when the
// operator names a directory or file in ZEBLOG.
#include "support/doorlib.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "terminal/fileutil.h"

namespace zando {
namespace {

using DL_ARRAY = std::array<PATHSTR, 7>;  // entries 1..6; element 0 unused

DL_ARRAY load_table() {
  DL_ARRAY t;
  t[1] = "zandodor.DOC";
  t[2] = "zandohi.TXT";
  t[3] = "zandohi.DAT";
  t[4] = "zandodor.ERR";
  t[5] = "Zando Door";
  t[6] = "1.9a";
  return t;
}

std::bitset<256> load_progset() {
  std::bitset<256> s;
  s.set(0);  // the game claims no argument character of its own
  return s;
}

struct DoorLibState {
  DL_ARRAY DL_TABLE = load_table();
  std::bitset<256> DL_PROGSET = load_progset();
};

DoorLibState& dl() {
  static DoorLibState s;
  return s;
}

}  // namespace

PATHSTR INFOFILE() {
  return dl().DL_TABLE[1];
}
PATHSTR TXTHOF() {
  return dl().DL_TABLE[2];
}
PATHSTR DATHOF() {
  return dl().DL_TABLE[3];
}
PATHSTR LOGFILE() {
  return dl().DL_TABLE[4];
}
std::string DOORNAME() {
  return dl().DL_TABLE[5].str();
}
std::string VERSION() {
  return dl().DL_TABLE[6].str();
}

bool PROGRAMSET(char CHECK) {
  return dl().DL_PROGSET.test(static_cast<unsigned char>(CHECK));
}

void DL_SETVALUE(uint8_t DL_INDEX, std::string_view DL_NEW) {
  if (DL_INDEX < 1 || DL_INDEX > 6) return;
  dl().DL_TABLE[DL_INDEX] = DL_NEW;
}

void CHECKENVIRONMENT() {
  const char* env = std::getenv("ZEBLOG");
  std::string ENVTEMP = env ? env : "";
  // An operator used to DOS paths may type "\"; on this host it can only mean "/".
  std::replace(ENVTEMP.begin(), ENVTEMP.end(), '\\', '/');
  CLEANSTRING(ENVTEMP);
  if (ENVTEMP.empty()) return;
  // A directory (one without a dot in its name, or one that exists, dot or not) gets the log's
  // own file name; anything else names the log itself.
  if (ENVTEMP.find('.') == std::string::npos || ENVTEMP.back() == '/' || is_directory(ENVTEMP)) {
    if (ENVTEMP.back() != '/') ENVTEMP += "/";
    ENVTEMP += LOGFILE().str();
  }
  // The whole path or none: a path the system cannot take keeps the log where it was.
  PATHSTR path = platform::absolute_path(ENVTEMP);
  if (path.fits() && VALID(path.str())) DL_SETVALUE(4, path.str());
}

void reset_doorlib() {
  dl() = DoorLibState{};
}

}  // namespace zando
