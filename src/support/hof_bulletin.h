// The hall-of-fame bulletin: the list as a text file that the BBS offers its users, headed by
// the BBS's and the door's names, with the all-time best, last month's top three and this
// month's list. It is rewritten from the list whenever the list is saved (see hof_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/hall_of_fame.h"

namespace zando {

// The bulletin's text; every line ends in CR LF. TOPTITLE follows "- This Month's Top ".
std::string hof_text(const HOFLIST& list, std::string_view bbs, std::string_view door_name,
                     std::string_view top_title);

// Writes the bulletin of `list` to `path`, for the BBS named by the settings: 0, or the error of
// replacing the file when it could not be written at all.
uint16_t write_bulletin(const std::string& path, const HOFLIST& list, std::string_view top_title);

}  // namespace zando
