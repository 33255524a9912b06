// The keys in a stream of key bytes, from the caller's line or the operator's keyboard: the
// escape sequences of cursor, function and editing keys are taken out whole, and a lone ESC
// is the Esc key once nothing follows it. The cursor-position reports among them (answers of
// the caller's terminal) are kept aside for the terminal probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zando {

// A cursor-position report (ESC [ row ; column R) as the caller's terminal sent it.
struct PositionReport {
  int row = 0;
  int col = 0;
  bool operator==(const PositionReport&) const = default;
};

// Cursor, function and editing keys reach the door as escape sequences: ESC [ or ESC O, then
// parameter and intermediate bytes, then a final byte (and the Linux console's ESC [ [ A..E);
// a control byte, or the line going quiet, ends one early.
// The door has no use for them, so each is taken out whole, also when it comes in pieces. An
// ESC with no [ or O behind it is the Esc key; when it is the last byte seen, the filter holds
// it until the next byte decides, or until the line has been quiet past deadline().
// Answers of the caller's terminal are such sequences too, so none of their bytes is ever a key;
// the cursor-position reports among them are kept, in order, for whoever asked for them.
class KeySequenceFilter {
 public:
  // Reports kept since the last clear_position_reports(); later ones are counted, not kept.
  static constexpr std::size_t kMaxReports = 8;
  // A number of a report has at most this many digits; a longer one is no report.
  static constexpr int kMaxReportDigits = 5;

  // A held ESC (or an unfinished sequence) is decided when the line stays quiet until this
  // many clock ticks after its tick: at least one whole tick, 55 to 110 ms.
  static constexpr int64_t kQuietTicks = 2;

  void reset() { *this = KeySequenceFilter{}; }
  // The keys of one read made at clock tick `now`, appended to out.
  void feed(const uint8_t* in, std::size_t n, int64_t now, std::string& out);
  // The line had nothing more at tick `now`: a held ESC whose time has come is the Esc key,
  // and an unfinished sequence is dropped.
  void expire(int64_t now, std::string& out);
  // Decides now what is held, as if the line had stayed quiet (a reader that already waited
  // for the rest of a key, such as the operator's keyboard).
  void finish(std::string& out);
  // The clock tick from which expire() decides, or -1 when nothing is held.
  int64_t deadline() const;
  // The keys waiting were thrown away: a held ESC goes with them, though a sequence it starts
  // is still taken out.
  void purge() { esc_purged_ = true; }

  // The cursor-position reports that came whole since the last clear, oldest first.
  const std::vector<PositionReport>& position_reports() const { return reports_; }
  // Every report that ever came whole, kept or not.
  uint64_t position_report_count() const { return report_count_; }
  void clear_position_reports() { reports_.clear(); }

 private:
  enum class State : uint8_t { kKeys, kEsc, kSequence, kLinuxFunction };
  void key(uint8_t b, int64_t now, std::string& out);
  void emit_esc(std::string& out);
  void report_byte(uint8_t b);
  void report_end();

  State state_ = State::kKeys;
  int64_t tick_ = 0;  // when the last byte of what is held came
  bool esc_purged_ = false;
  bool csi_ = false;  // the sequence began ESC [
  std::size_t length_ = 0;
  // The sequence in progress read as a report: digits, one ";", digits.
  bool report_shape_ = false;
  int report_field_ = 0;
  int report_digits_ = 0;
  int report_numbers_[2] = {0, 0};
  std::vector<PositionReport> reports_;
  uint64_t report_count_ = 0;
};

}  // namespace zando
