// The terminal probe (--detect): before the display-mode menu the door asks the caller's
// terminal where its cursor is, four times, and reads from the answers how many rows the screen
// has and what the path to it does with bytes: whether it shows UTF-8, or code page 437 one
// byte a column, and whether it drops the suit bytes 0x03..0x06 (a host converting code page
// 437 with a table that makes them control characters). One menu entry then serves every
// caller; a terminal that does not answer gets the screens it always got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serial/line_codec.h"

namespace zando {

// The probe, sent past the line's encoder. Each ESC [ 6 n asks for one report:
//   ESC [ s               the cursor is saved, to be given back at the end;
//   ESC [ 255;255H  ?     the far bottom-right corner: the screen's rows and columns;
//   CR  ?                 column 1 of that row: 1, or 0 from a terminal that counts from 0;
//   E2 99 A5  ?           the heart suit in UTF-8: one column on a UTF-8 path, three where
//                         each byte is a character of its own (code page 437, "ΓÖÑ");
//   CR 03  ?              the heart suit as the code page 437 byte: none where it is dropped.
// Nothing is written in the last column, so the screen never scrolls.
inline constexpr std::string_view kProbeBytes =
    "\x1b[s\x1b[255;255H\x1b[6n\r\x1b[6n\xe2\x99\xa5\x1b[6n\r\x03\x1b[6n";
// Then the probe's row is erased and the cursor goes back where it was.
inline constexpr std::string_view kProbeEraseBytes = "\r\x1b[K\x1b[u";
// The reports the probe asks for.
inline constexpr std::size_t kProbeReports = 4;
// How long the door waits for them, counted from when the probe has left: 27 clock ticks,
// about 1.48 seconds. It stops waiting as soon as all four are in.
inline constexpr int64_t kProbeTicks = 27;
// A screen whose corner report gives fewer rows or columns than these (a terminal that answers
// 1;1 whatever the cursor) is not believed, nor is one of more than 254 rows (the corner asked
// for was not clamped to the screen) or 255 columns.
inline constexpr int kProbeMinRows = 8, kProbeMaxRows = 254, kProbeMinCols = 20,
                     kProbeMaxCols = 255;

// What the answers say.
struct TerminalFacts {
  enum class Charset : uint8_t { kUnknown, kUtf8, kSingleByte };
  enum class Suits : uint8_t { kUnknown, kShown, kDropped };
  bool answered = false;  // at least one report came
  int rows = 0;           // the screen's size; 0 when the answers gave none worth believing
  int cols = 0;
  Charset charset = Charset::kUnknown;
  Suits suits = Suits::kUnknown;  // read only on a single-byte path
  bool operator==(const TerminalFacts&) const = default;
};

// Reads the reports in the order they came: the corner, the row's start, after the UTF-8 heart,
// after the suit byte. Reports that do not fit together (not all on the corner's row, a row
// start other than column 0 or 1, a corner not worth believing) say nothing.
TerminalFacts read_probe_answers(const std::vector<PositionReport>& reports);

// The operator's status line text for what was found, at most 19 characters: "UTF-8 30x80",
// "CP437 25x80", "CP437/hdcs 25x80" (suits drawn as letters), "no answer".
std::string probe_summary(const TerminalFacts& facts);

// Runs the probe on the caller's line and acts on the answers: a UTF-8 path gets UTF-8
// (ZEB_UTF8), a single-byte path that drops the suits gets them as letters (ZEB_SUITLETTERS,
// only while the door sends code page 437), and with `take_rows` the page length follows the
// measured rows as it would a telnet window-size report. Keys typed meanwhile stay for the
// menu, in order. Sends nothing when no line is open.
void DETECTTERMINAL(bool take_rows);

}  // namespace zando
