// What a caller sees, by our own console driver (see screen_model.h).
#include "kit/screen_model.h"

#include "platform/cp437.h"

namespace zando::testing {

// The driver is handed the screen, so `screen_` has to stay declared before `driver_`.
ScreenModel::ScreenModel(int rows, ConsoleDriver::Mode mode)
    : screen_(80, rows), driver_(screen_, mode) {}

void ScreenModel::feed(std::string_view bytes) {
  driver_.feed(bytes);
}

std::string ScreenModel::row_utf8(int y) const {
  return platform::cp437_to_utf8(screen_.row_text(y));
}

std::string ScreenModel::text_at(int x, int y, int len) const {
  // substr throws when its start lies past the end, so a column outside the screen is answered
  // here.
  if (x < 1 || x > cols() || len <= 0) return "";
  return screen_.row_text(y).substr(x - 1, len);
}

// One byte is one column here, so `text` must be code page 437, not UTF-8.
int ScreenModel::find(int y, std::string_view text) const {
  const auto at = screen_.row_text(y).find(text);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace zando::testing
