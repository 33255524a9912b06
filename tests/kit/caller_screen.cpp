// The caller's terminal of caller_screen.h.
#include "kit/caller_screen.h"

#include "kit/screen_model.h"
#include "kit/vterm_screen.h"

namespace zando::testing {

#ifdef ZANDO_HAVE_VTERM
struct CallerScreen::Impl {
  Impl(int rows, int cols, bool home) : model(rows, cols), home_on_erase(home) {
    model.show_control_glyphs(true);
  }
  // A VT100 such as libvterm leaves the cursor where it was on an erase of the screen: the
  // cursor is homed after each one here.
  void feed(std::string_view bytes) {
    if (!home_on_erase) {
      model.feed(bytes);
      return;
    }
    static constexpr std::string_view kErase = "\x1b[2J";
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      erase_match = bytes[i] == kErase[erase_match] ? erase_match + 1 : (bytes[i] == 27 ? 1 : 0);
      if (erase_match == kErase.size()) {
        model.feed(bytes.substr(from, i + 1 - from));
        model.feed("\x1b[H");
        from = i + 1;
        erase_match = 0;
      }
    }
    model.feed(bytes.substr(from));
  }
  std::string row(int y) const { return model.row_text(y); }

  VTermModel model;
  bool home_on_erase;
  std::size_t erase_match = 0;
};
#else
// Our own interpreter always homes the cursor on an erase of the screen.
struct CallerScreen::Impl {
  Impl(int rows, int, bool) : model(rows) {}
  void feed(std::string_view bytes) { model.feed(bytes); }
  std::string row(int y) const { return model.row_utf8(y); }

  ScreenModel model;
};
#endif

CallerScreen::CallerScreen(int rows, int cols, bool home_on_erase)
    : impl_(std::make_unique<Impl>(rows, cols, home_on_erase)) {}
CallerScreen::~CallerScreen() = default;

void CallerScreen::feed(std::string_view bytes) {
  impl_->feed(bytes);
}
int CallerScreen::rows() const {
  return impl_->model.rows();
}
std::string CallerScreen::row(int y) const {
  return impl_->row(y);
}
std::vector<std::string> CallerScreen::text() const {
  std::vector<std::string> rows;
  for (int y = 1; y <= this->rows(); ++y) {
    std::string r = row(y);
    while (!r.empty() && (r.back() == ' ' || r.back() == '\0')) r.pop_back();
    rows.push_back(std::move(r));
  }
  return rows;
}

int CallerScreen::fg(int x, int y) const {
  return impl_->model.fg(x, y);
}

}  // namespace zando::testing
