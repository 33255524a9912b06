// The stored formats of records.h.
#include "kit/records.h"

#include <algorithm>
#include <ctime>

namespace zando::testing {

// `n` may be at most 4, since a shift by 32 bits or more is undefined for a 32-bit value. As an
// example, le(271, 2) gives the bytes 0x0F 0x01.
std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// Starts at the last byte, the most significant, and shifts it up as the lower ones join: 0x0F
// 0x01 becomes (1 << 8) | 15 = 271.
uint32_t from_le(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

LocalDate local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The C library counts years from 1900 and months from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Every month has a 20th, so the date is valid whichever month it falls in. In January the step
// back lands in December of the year before.
LocalDate day_last_month() {
  const LocalDate t = local_today();
  return t.month == 1 ? LocalDate{t.year - 1, 12, 20} : LocalDate{t.year, t.month - 1, 20};
}

namespace {

// A length byte and `size` name bytes, zero-filled.
std::string name_field(const std::string& name, const std::string& name_bytes, int length,
                       std::size_t size) {
  // `name_bytes` replaces only the characters stored; the length byte below still comes from
  // `name` or `length`. A test can thus place leftover bytes behind a shorter name.
  std::string chars = (name_bytes.empty() ? name : name_bytes).substr(0, size);
  chars.resize(size, '\0');
  // A negative `length` means the name's own length, capped at the field size; 0 is a real length
  // and is written as such.
  const int len = length >= 0 ? length : static_cast<int>(std::min(name.size(), size));
  return static_cast<char>(len) + chars;
}

}  // namespace

std::string encode_player_record(const PlayerRecord& r) {
  // The parts add up to kPlayerRecordSize: 1 + 255 + 4 + 4 + 1 + 2 + 2 + 2 = 271.
  return name_field(r.name, r.name_bytes, -1, 255) + le(static_cast<uint32_t>(r.best), 4) +
         le(static_cast<uint32_t>(r.money), 4) + static_cast<char>(r.turns) + le(r.year, 2) +
         le(r.month, 2) + le(r.day, 2);
}

std::string encode_player_file(const std::vector<PlayerRecord>& records) {
  std::string out;
  // Records past the fiftieth are left out, so the file size stays fixed.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kPlayerRecords); ++i) {
    out += encode_player_record(i < records.size() ? records[i] : PlayerRecord{});
  }
  return out;
}

std::vector<PlayerRecord> decode_player_file(std::string_view bytes) {
  std::vector<PlayerRecord> out;
  if (bytes.size() < kPlayerRecordSize * kPlayerRecords) return out;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (int i = 0; i < kPlayerRecords; ++i, b += kPlayerRecordSize) {
    PlayerRecord r;
    // A length byte reaches 255 at most, so the name cannot run into the number at offset 256.
    // Bytes behind the name are not kept in `name_bytes`, and encoding the record again writes
    // zeros there.
    r.name.assign(reinterpret_cast<const char*>(b + 1), b[0]);
    r.best = static_cast<int32_t>(from_le(b + 256, 4));
    r.money = static_cast<int32_t>(from_le(b + 260, 4));
    r.turns = b[264];
    r.year = static_cast<uint16_t>(from_le(b + 265, 2));
    r.month = static_cast<uint16_t>(from_le(b + 267, 2));
    r.day = static_cast<uint16_t>(from_le(b + 269, 2));
    out.push_back(r);
  }
  return out;
}

// The first exact match wins. The pointer refers into `records`, so it lasts only as long as that
// vector is alive and unchanged.
const PlayerRecord* find_player(const std::vector<PlayerRecord>& records, std::string_view name) {
  for (const PlayerRecord& r : records) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

PlayerRecord played(const std::string& name, int32_t best, int32_t money, int turns, LocalDate d) {
  return {name,
          best,
          money,
          static_cast<uint8_t>(turns),
          static_cast<uint16_t>(d.year),
          static_cast<uint16_t>(d.month),
          static_cast<uint16_t>(d.day)};
}

std::string encode_hall(const Hall& hall) {
  std::string out;
  // Slot 0 is never stored; fourteen slots of 1 + 40 + 4 + 2 + 2 + 2 = 51 bytes make up kHallSize.
  for (std::size_t i = 1; i <= 14; ++i) {
    const HofEntry& e = hall[i];
    out += name_field(e.name, e.name_bytes, e.length, 40) + le(static_cast<uint32_t>(e.score), 4) +
           le(e.month, 2) + le(e.day, 2) + le(e.year, 2);
  }
  return out;
}

Hall decode_hall(std::string_view bytes) {
  Hall hall{};
  if (bytes.size() < kHallSize) return hall;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 1; i <= 14; ++i, b += 51) {
    HofEntry& e = hall[i];
    // The cap keeps the score bytes at offset 41 out of the name. `length` stays -1, so an
    // oversized length byte is not reproduced when the list is encoded again.
    e.name.assign(reinterpret_cast<const char*>(b + 1), std::min<std::size_t>(40, b[0]));
    e.score = static_cast<int32_t>(from_le(b + 41, 4));
    e.month = static_cast<uint16_t>(from_le(b + 45, 2));
    e.day = static_cast<uint16_t>(from_le(b + 47, 2));
    e.year = static_cast<uint16_t>(from_le(b + 49, 2));
  }
  return hall;
}

HofEntry dated(const std::string& name, int32_t score, LocalDate d) {
  return {name, score, static_cast<uint16_t>(d.month), static_cast<uint16_t>(d.day),
          static_cast<uint16_t>(d.year)};
}

}  // namespace zando::testing
