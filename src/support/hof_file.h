// The hall of fame's data file, zandohi.DAT in the game directory, as the nodes read it and save
// it in turn (data_file.h), and the one rule that keeps the bulletin beside it: every save of
// the list is followed, under the same lock, by the bulletin rewritten from the list as saved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/hall_of_fame.h"
#include "terminal/data_file.h"

namespace zando {

// ZEB_GAMEDIR followed by DATHOF, found in any letter case.
std::string hof_data_path();

// The file's format: 714 bytes, the list put in rank order (`order`) as it is read; a directory
// without the file starts from hof_new(start).
TableFormat<HOFLIST> hof_format(bool order, HofDate start);

// Where the bulletin goes, and the title of this month's list in it.
struct HofBulletin {
  std::string path;
  std::string_view top_title;
};

struct HofCycle : TableCycle<HOFLIST> {
  uint16_t bulletin_error = 0;  // the list was saved, but its bulletin could not be written
};

// One locked cycle over the list (update_table); a save is followed by the bulletin.
HofCycle update_hall_of_fame(const DataFile& file, const TableFormat<HOFLIST>& format,
                             const HofBulletin& bulletin,
                             const std::function<bool(HOFLIST& list, bool existed)>& change);

}  // namespace zando
