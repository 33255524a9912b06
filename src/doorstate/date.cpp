// Today's date from the host's clock.
#include "doorstate/date.h"

#include "platform/host.h"

namespace zando {

Date today() {
  platform::LocalTime t;
  if (auto* c = platform::host().clock) t = c->local_time();
  return {static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
          static_cast<uint16_t>(t.day)};
}

}  // namespace zando
