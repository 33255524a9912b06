// The terminal probe: send, wait for the four reports (never longer than kProbeTicks), erase,
// and settle the caller's character set and screen rows from what came.
#include "startup/detect.h"

#include <algorithm>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "serial/async.h"
#include "startup/getcmbbs.h"

namespace zando {

TerminalFacts read_probe_answers(const std::vector<PositionReport>& reports) {
  TerminalFacts f;
  f.answered = !reports.empty();
  // Without the row's start no column can be read: 0-based and 1-based look alike.
  if (reports.size() < 2) return f;
  const std::size_t n = std::min(reports.size(), kProbeReports);
  const PositionReport corner = reports[0];
  const int origin = reports[1].col;
  if (origin != 0 && origin != 1) return f;
  // The probe moves the cursor along the corner's row only: a report from another row is no
  // answer to it (a key that looks like one, say).
  for (std::size_t i = 1; i < n; ++i) {
    if (reports[i].row != corner.row) return f;
  }
  const int rows = corner.row - origin + 1, cols = corner.col - origin + 1;
  if (rows < kProbeMinRows || rows > kProbeMaxRows || cols < kProbeMinCols ||
      cols > kProbeMaxCols) {
    return f;
  }
  f.rows = rows;
  f.cols = cols;
  if (n < 3) return f;
  const int heart = reports[2].col - origin;
  if (heart == 1) {
    f.charset = TerminalFacts::Charset::kUtf8;
  } else if (heart == 3) {
    f.charset = TerminalFacts::Charset::kSingleByte;
  }
  if (n < 4 || f.charset != TerminalFacts::Charset::kSingleByte) return f;
  const int suit = reports[3].col - origin;
  if (suit == 1) {
    f.suits = TerminalFacts::Suits::kShown;
  } else if (suit == 0) {
    f.suits = TerminalFacts::Suits::kDropped;
  }
  return f;
}

std::string probe_summary(const TerminalFacts& f) {
  if (!f.answered) return "no answer";
  std::string text;
  switch (f.charset) {
    case TerminalFacts::Charset::kUtf8:
      text = "UTF-8";
      break;
    case TerminalFacts::Charset::kSingleByte:
      text = f.suits == TerminalFacts::Suits::kDropped ? "CP437/hdcs" : "CP437";
      break;
    case TerminalFacts::Charset::kUnknown:
      if (f.rows == 0) return "unclear answer";
      text = "charset ?";
      break;
  }
  if (f.rows > 0) text += " " + std::to_string(f.rows) + "x" + std::to_string(f.cols);
  return text;
}

void DETECTTERMINAL(bool take_rows) {
  DoorState& d = door();
  clear_position_reports();
  if (!send_unencoded(kProbeBytes)) return;
  FLUSHOUTPUT();
  const int64_t until = now_tick() + kProbeTicks;
  // A hang-up meanwhile ends the call from the wait, as in every other wait.
  for (;;) {
    CHARREADY();  // takes in what the line has: keys go to the ring, reports aside
    if (position_reports().size() >= kProbeReports || !CARRIER() || now_tick() >= until) break;
    ScopedDeadline dl(until);
    d.ZEB_WAIT();
  }
  const TerminalFacts f = read_probe_answers(position_reports());
  send_unencoded(kProbeEraseBytes);

  d.ZEB_PROBESTR = probe_summary(f);
  if (f.charset == TerminalFacts::Charset::kUtf8) {
    d.ZEB_UTF8 = true;
  } else if (f.charset == TerminalFacts::Charset::kSingleByte &&
             f.suits == TerminalFacts::Suits::kDropped && !d.ZEB_UTF8) {
    d.ZEB_SUITLETTERS = true;
  }
  if (take_rows && f.rows > 0) d.ZEB_PAGELENGTH = window_page_length(f.rows);
}

}  // namespace zando
