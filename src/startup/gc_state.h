// Working data of the start-up module, shared by the command-line reader and the drop-file
// readers: the argument being handled, the drop file being read and what has been seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "doorstate/text.h"

namespace zando {

struct GcState {
  std::string GC_STR;  // the argument being handled, then the drop-file line last read
  std::size_t GC_LOOP = 0;
  std::string OPCHS;           // node characters of /O
  uint8_t SPVAL = 0;           // result of opening the line
  std::string GC_BUFF;         // the whole drop file while a reader runs
  PATHSTR TXT_FILE;            // full path of that file, for error reports
  bool GC_HOFLIMDONE = false;  // an /X was accepted
  bool GC_SOCKETDONE = false;  // --socket was given
  bool GC_TELNETDONE = false;
  bool GC_UTF8DONE = false;
  bool GC_STDIODONE = false;
  bool GC_DETECT = false;    // --detect: the caller's terminal is measured at the end
  bool GC_PAGEDONE = false;  // the drop file gave the caller's screen length
  // The command line names a drop file or a port (and no /L): the caller may be on standard
  // input/output, so nothing of the door's own, not even a start-up error, may go there.
  bool GC_CALLNAMED = false;
};

GcState& gc();

}  // namespace zando
