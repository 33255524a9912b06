// The exit action of a PCBoard 14 call: after a lost carrier the drop file is blanked from its
// tenth byte on, keeping its length, as PCBoard expects of its doors.
#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "startup/dropfiles.h"
#include "startup/getcmbbs.h"
#include "terminal/fileutil.h"

namespace zando {

void GCEXIT() {
  const DoorState& d = door();
  if (d.ZEB_DMODE != DF_PCB14X || d.ZEB_LOCAL || !d.ZEB_CDLOST) return;
  std::string path = d.GC_EXITFILE.str();
  DoorFile F;
  uint16_t r = OPENFILE(F, path, 1, DENYNONE + READ_ONLY, TRESET);
  if (r != 0) end_on_file_error(r, path, "open");
  std::string EXITBUFF;
  bool ok = F.read_all(EXITBUFF, kMaxDropFileBytes);
  F.close();
  if (!ok) end_on_file_error(100, path, "read");
  // PCBoard reads a blank caller record as "the caller is gone".
  for (std::size_t i = 9; i < EXITBUFF.size(); ++i) EXITBUFF[i] = ' ';
  // Written over the old bytes in place: the length is the same, so the file is never short.
  r = OPENFILE(F, path, 1, DENYALL + WRITEONLY, TRESET);
  if (r != 0) end_on_file_error(r, path, "open");
  ok = F.write_all(EXITBUFF);
  uint16_t c = F.close();
  if (!ok) end_on_file_error(101, path, "write");
  if (c != 0) end_on_file_error(c, path, "write");
}

}  // namespace zando
