// The ANSI and AVATAR interpreter of the operator's screen, fed any bytes in either mode, on
// the 80x25 console or a screen of a caller's page length, with the screen's own window and
// attribute set first. The cursor stays on the screen, the screen's own window and attribute
// come back after every write, and cutting the bytes into writes anywhere changes nothing.
#include <string>

#include "harness.h"
#include "terminal/console_driver.h"
#include "terminal/text_screen.h"

namespace {

using zando::fuzz::Input;

struct Picture {
  std::string ch, attr;
  int cx, cy, window;
  uint8_t driver_attr;
  bool operator==(const Picture&) const = default;
};

Picture picture(const zando::ConsoleDriver& d, const zando::TextScreen& s) {
  Picture p;
  for (int y = 1; y <= s.rows(); ++y) {
    for (int x = 1; x <= s.cols(); ++x) {
      p.ch.push_back(static_cast<char>(s.ch_at(x, y)));
      p.attr.push_back(static_cast<char>(s.attr_at(x, y)));
    }
  }
  p.cx = s.cursor_x();
  p.cy = s.cursor_y();
  p.window = d.window();
  p.driver_attr = d.attribute();
  return p;
}

struct Own {
  int x1, y1, x2, y2;
  uint8_t attr;
};

void check(const zando::TextScreen& s, const Own& own) {
  FUZZ_CHECK(s.cursor_x() >= 1 && s.cursor_x() <= s.cols() && s.cursor_y() >= 1 &&
                 s.cursor_y() <= s.rows(),
             "cursor at " + std::to_string(s.cursor_x()) + "," + std::to_string(s.cursor_y()));
  FUZZ_CHECK(
      s.win_x1() == own.x1 && s.win_y1() == own.y1 && s.win_x2() == own.x2 && s.win_y2() == own.y2,
      "the screen's own window was not given back");
  FUZZ_CHECK(s.textattr == own.attr, "the screen's own attribute was not given back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zando::fuzz::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zando;
  Input in(data, size);
  const uint8_t flags = in.byte();
  const int rows = (flags & 2) ? 23 + in.byte() % 38 : 25;
  const auto mode = (flags & 1) ? ConsoleDriver::Mode::kAvatar : ConsoleDriver::Mode::kAnsi;
  // The window direct writes left on the screen (ignored by the screen when it does not fit).
  const int x1 = 1 + in.byte() % 80, y1 = 1 + in.byte() % rows;
  const int x2 = x1 + in.byte() % (81 - x1), y2 = y1 + in.byte() % (rows + 1 - y1);
  const uint8_t own_attr = in.byte();
  const uint8_t seed = in.byte();
  const std::string bytes(in.rest());

  auto prepared = [&](TextScreen& s) {
    if (flags & 4) s.window(x1, y1, x2, y2);
    s.textattr = own_attr;
  };

  // One byte at a time, checking after each. AVATAR's repeats multiply work, and a repeated
  // pattern can even leave behind a longer pattern that the following bytes set off again
  // (fuzz/crashes/console_driver/), so the bytes stop once the screen has changed a few
  // hundred thousand times: every run stays well inside the fuzzer's time-out.
  constexpr uint64_t kChangeBudget = 300'000;
  TextScreen a(80, rows);
  prepared(a);
  const Own own{a.win_x1(), a.win_y1(), a.win_x2(), a.win_y2(), own_attr};
  ConsoleDriver bytewise(a, mode);
  std::size_t fed = 0;
  while (fed < bytes.size() && a.generation() < kChangeBudget) {
    bytewise.feed(std::string_view(bytes).substr(fed++, 1));
    check(a, own);
  }

  // The same bytes in one write (seed 0) or in writes of 1..64 bytes.
  TextScreen b(80, rows);
  prepared(b);
  ConsoleDriver cut(b, mode);
  uint32_t r = seed;
  for (std::size_t at = 0; at < fed;) {
    r = r * 1103515245u + 12345u;
    const std::size_t n = seed == 0 ? fed : std::min<std::size_t>(1 + (r >> 16) % 64, fed - at);
    cut.feed(std::string_view(bytes).substr(at, n));
    check(b, own);
    at += n;
  }
  FUZZ_CHECK(picture(bytewise, a) == picture(cut, b),
             "the screen depends on where writes were cut");
  return 0;
}
