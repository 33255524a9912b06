// Display files: each line is a command letter (column 1), a window selector (column 2, "W"
// lines only), a background digit (column 3), colour and monochrome text digits (columns 4
// and 6) and the text from column 8. Text goes out one character at a time so that a key can
// pause or stop the display after any character.
#include "support/display.h"

#include <cstdint>
#include <string>

#include "doorstate/door_state.h"
#include "terminal/fileutil.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

constexpr std::size_t kMaxLine = 255;
constexpr char kBlank = ' ';
constexpr char kCtrlZ = 0x1A;

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads a display file one line at a time, however long the file: CR LF ends a line, and so do
// a lone LF (files edited on the host) and a lone CR; a Ctrl-Z ends the file, as DOS editors
// leave one behind. A line keeps its first 255 characters.
class LineReader {
 public:
  explicit LineReader(DoorFile& file) : file_(file) {}

  // The next line; false at the end of the file (or on a read error, which ends it too).
  bool next(std::string& line) {
    line.clear();
    bool started = false;
    for (;;) {
      int c = get();
      if (c < 0 || c == kCtrlZ) {
        done_ = true;
        return started;
      }
      if (c == '\r' || c == '\n') {
        if (c == '\r' && peek() == '\n') get();
        return true;
      }
      if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
      started = true;
    }
  }

 private:
  int peek() {
    if (pos_ == buf_.size() && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  int get() {
    int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool fill() {
    if (done_) return false;
    buf_.clear();
    pos_ = 0;
    if (!file_.read_at(offset_, buf_, kChunk) || buf_.empty()) {
      done_ = true;
      return false;
    }
    offset_ += buf_.size();
    return true;
  }

  static constexpr std::size_t kChunk = 4096;
  DoorFile& file_;
  std::string buf_;
  std::size_t pos_ = 0;
  uint64_t offset_ = 0;
  bool done_ = false;
};

// Keys typed while text is sent: Esc stops the display, space pauses until the next key (Esc
// there stops too), anything else is dropped. Returns true when the display must stop.
bool handle_typed_keys() {
  bool stop = false;
  while (!stop && PORTKEYPRESSED()) {
    uint8_t key = READPORTKEY();
    if (key == ESC) {
      stop = true;
    } else if (key == ' ') {
      CLEARBUFFERS();
      // The pause waits through the ordinary key wait, so a caller who hangs up or walks
      // away while paused is timed out like anywhere else.
      if (READPORTKEY() == ESC) stop = true;
      CLEARBUFFERS();
    } else {
      CLEARBUFFERS();
    }
  }
  return stop;
}

void apply_colours(const std::string& line) {
  if (line.size() >= 3 && line[2] != kBlank) PORTBACKGROUND(HEX(line[2]));
  if (line.size() >= 6 && line[3] != kBlank && line[5] != kBlank) {
    PORTCOLOR(HEX(line[3]), HEX(line[5]));
  }
}

}  // namespace

void DISPLAYTEXT(std::string_view DISPFILE) {
  const std::string name(PATHSTR(DISPFILE).str());
  {
    // A first look with full sharing: a file that cannot be opened is skipped silently.
    DoorFile probe;
    if (OPENFILE(probe, name, 1, DENYNONE + READ_ONLY, TRESET) != 0) return;
    probe.close();
  }
  DoorFile file;
  if (OPENTEXT(file, name, DENYWRITE + READ_ONLY, TRESET) != 0) return;
  LineReader reader(file);

  bool stop = false;
  bool line_end = false;
  std::string line;
  while (reader.next(line)) {
    if (line.empty()) continue;
    const char command = upper(line[0]);
    line_end = command == '+';
    switch (command) {
      case 'W':
        if (line.size() >= 2 && upper(line[1]) == 'F') {
          PORTWINDOW(1, 1, 80, door().ZEB_PAGELENGTH);
        }
        break;
      case 'C':
        apply_colours(line);
        CLRPORTSCR();
        break;
      case 'B':
        apply_colours(line);
        SENDSTRING("Press your favorite key to continue.", false);
        CLEARBUFFERS();
        if (READPORTKEY() == ESC) stop = true;
        PORTCOLUMNONE();
        CLRPORTEOL();
        break;
      case 'E':
        apply_colours(line);
        SENDSTRING("", true);
        SENDSTRING("Press your favorite key to continue game.", false);
        CLEARBUFFERS();
        READPORTKEY();
        return;
      case '+':
      case '-':
        apply_colours(line);
        for (std::size_t i = 7; i < line.size() && !stop; ++i) {
          SENDSTRING(std::string_view(&line[i], 1), false);
          stop = handle_typed_keys();
        }
        break;
      default:
        break;  // any other letter marks a comment line
    }
    if (!stop && line_end) SENDSTRING("", true);
    if (stop) return;
  }
}

void LINEWRITE(std::string_view LINETEXT, uint8_t LINECOLOR, uint8_t LINEMONO, bool HILITE) {
  PORTCOLOR(LINECOLOR, LINEMONO);
  if (LINETEXT.empty()) return;
  SENDSTRING(LINETEXT.substr(0, 1), false);
  if (LINETEXT.size() < 2) return;
  if (HILITE) TEXTPORTCOLOR(15);
  SENDSTRING(LINETEXT.substr(1, 1), false);
  if (HILITE) PORTCOLOR(LINECOLOR, LINEMONO);
  SENDSTRING(LINETEXT.substr(2), false);
}

}  // namespace zando
