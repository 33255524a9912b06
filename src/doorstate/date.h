// Calendar dates as the door's data files store them: the day a caller last played and the day
// a hall-of-fame entry was made. Today is the host clock's local date.
#pragma once

#include <cstdint>

namespace zando {

struct Date {
  uint16_t year = 0, month = 0, day = 0;
};

// Today's local date (1 January 1980, the host's default time, while no clock is in place).
Date today();

}  // namespace zando
