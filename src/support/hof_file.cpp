// The hall of fame's data file and the bulletin that follows its saves.
#include "support/hof_file.h"

#include "doorstate/door_state.h"
#include "support/doorlib.h"
#include "support/hof_bulletin.h"
#include "terminal/fileutil.h"

namespace zando {

// Ties the list's decoder, encoder and starting list into one table format, then runs a caller's
// change through update_table with a callback that writes the bulletin from the saved list.
std::string hof_data_path() {
  return find_any_case(door().ZEB_GAMEDIR.str() + DATHOF().str());
}

TableFormat<HOFLIST> hof_format(bool order, HofDate start) {
  return {HOF_FILE_BYTES,
          [order](std::string_view bytes) {
            HOFLIST list = hof_decode(bytes);
            // `order` is captured by value, so the format stays usable after this function
            // returns.
            hof_sort(list, order);
            return list;
          },
          hof_encode, hof_new(start)};
}

HofCycle update_hall_of_fame(const DataFile& file, const TableFormat<HOFLIST>& format,
                             const HofBulletin& bulletin,
                             const std::function<bool(HOFLIST& list, bool existed)>& change) {
  HofCycle out;
  // Assigns only the base part, so the bulletin_error that the callback stored in `out` during
  // update_table survives.
  static_cast<TableCycle<HOFLIST>&>(out) =
      update_table<HOFLIST>(file, format, change, [&](const HOFLIST& saved) {
        out.bulletin_error = write_bulletin(bulletin.path, saved, bulletin.top_title);
      });
  return out;
}

}  // namespace zando
