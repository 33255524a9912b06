// Entries of the error log.
#include "support/error_log.h"

#include "doorstate/door_state.h"
#include "platform/shared_file.h"
#include "support/doorlib.h"
#include "terminal/fileutil.h"

namespace zando {

std::string call_stamp() {
  const DoorState& d = door();
  auto n = [](uint16_t v) { return std::to_string(v); };
  return n(d.ZEB_STARTTIME[1]) + ":" + n(d.ZEB_STARTTIME[2]) + ":" + n(d.ZEB_STARTTIME[3]) + "  " +
         n(d.ZEB_STARTDATE[2]) + "/" + n(d.ZEB_STARTDATE[3]) + "/" + n(d.ZEB_STARTDATE[1]);
}

bool append_log_entry(std::string_view what, int code, std::string_view detail) {
  return append_log_note(what, "ERROR " + std::to_string(code), detail);
}

bool append_log_note(std::string_view what, std::string_view status, std::string_view detail) {
  const std::string entry = DOORNAME() + "\r\n" + std::string(what) + " at " + call_stamp() +
                            ".\r\n" + std::string(status) + "\r\n" + std::string(detail) +
                            "\r\n\r\n";
  std::string path = LOGFILE().str();
  DoorFile S;
  uint16_t r = OPENTEXT(S, path, DENYWRITE + WRITEONLY, TAPPEND);
  if (r == 2) {
    // No log yet: create it without emptying it, for another node may have made it and
    // written its entry since our first look; then append as before.
    platform::create_new_file(path);
    r = OPENTEXT(S, path, DENYWRITE + WRITEONLY, TAPPEND);
  }
  if (r != 0) return false;
  bool ok = S.write_all(entry);
  return S.close() == 0 && ok;
}

}  // namespace zando
