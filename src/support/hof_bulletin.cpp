// The hall-of-fame bulletin: its text, and writing it so that the BBS never shows half of it.
#include "support/hof_bulletin.h"

#include "doorstate/names.h"
#include "doorstate/text.h"
#include "platform/file_errors.h"
#include "platform/replace_file.h"
#include "support/doorlib.h"
#include "support/support_state.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"

namespace zando {

std::string hof_text(const HOFLIST& list, std::string_view bbs, std::string_view door_name,
                     std::string_view top_title) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out.append(text);
    out.append("\r\n");
  };
  // A title of at most 255 characters, centred on an 80-column line by the width of its field.
  auto centred = [&line](std::string_view title, std::size_t half_width) {
    line(PADSTR(title, static_cast<uint8_t>(title.size() / 2 + half_width)));
  };
  auto entry = [&line](const HOFENTRY& e) {
    // A name stored before names were made safe loses its control characters here.
    line(PADSTR(safe_name(e.HOFNAME()), 40) + " " + INTSTR(e.HOFSCORE, 10) + " " +
         INTSTR(e.HOFMONTH, 0) + "/" + INTSTR(e.HOFDAY, 0) + "/" + INTSTR(e.HOFYEAR, 0));
  };

  centred(cat255(cat255(cat255(bbs, " - "), door_name), " - Hall Of Fame"), 40);
  line("");
  if (list[14].HOFSCORE > 0) {
    centred("- All Time Best Score -", 45);
    entry(list[14]);
  }
  line("");
  if (list[11].HOFSCORE > 0) {
    centred("- Last Month's Top Three -", 45);
    for (int i = 11; i <= 13; ++i) {
      if (list[i].HOFSCORE > 0) entry(list[i]);
    }
    line("");
  }
  centred(cat255(cat255("- This Month's Top ", top_title), " -"), 45);
  for (int i = 1; i <= NUM_IN_HOF; ++i) {
    if (list[i].HOFSCORE > 0) entry(list[i]);
  }
  return out;
}

// The bulletin is replaced whole, so that the BBS showing it meanwhile (or a crash) never meets
// half a file. Where its directory does not let the door make the new file beside it, the
// bulletin is written over in place (the writer holds the list's lock, so no other node writes
// it meanwhile).
uint16_t write_bulletin(const std::string& path, const HOFLIST& list, std::string_view top_title) {
  const std::string text = hof_text(list, bbs_name(), DOORNAME(), top_title);
  platform::remove_stale_temporaries(path);
  const uint16_t code = platform::replace_file(path, text);
  if (code == 0) return 0;
  DoorFile f;
  uint16_t in_place = OPENTEXT(f, path, DENYWRITE + WRITEONLY, TREWRITE);
  if (in_place == 0) {
    const bool ok = f.write_all(text);
    in_place = f.close();
    if (in_place == 0 && !ok) in_place = platform::kDosWriteFault;
  }
  return in_place == 0 ? 0 : code;
}

}  // namespace zando
