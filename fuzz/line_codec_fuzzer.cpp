// The caller's line codec: any bytes through the input filter (telnet commands out, every
// Enter one CR) and the key filter (escape sequences of keys out, position reports kept aside) in
// reads of any size, and through the output encoder (UTF-8 for a terminal that wants it, the
// suits as letters for a path that drops them, 0xFF doubled on a raw telnet line). The filter
// never gives more bytes than it got and does not care where the reads were cut; the encoder
// changes only what it must.
#include <string>
#include <vector>

#include "harness.h"
#include "platform/cp437.h"
#include "serial/line_codec.h"

namespace {

using zando::fuzz::Input;

// Read sizes from a small generator, so the cuts move with one seed byte.
std::string filter_in_reads(const std::string& bytes, uint32_t seed) {
  zando::InputFilter f;
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 7, bytes.size() - at);
    f.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, out);
    at += n;
  }
  return out;
}

// The keys of bytes in reads cut by the same generator, all at one clock tick, the line
// then quiet; the position reports kept on the way go to `reports`.
std::string keys_in_reads(const std::string& bytes, uint32_t seed,
                          std::vector<zando::PositionReport>* reports = nullptr) {
  zando::KeySequenceFilter f;
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 7, bytes.size() - at);
    f.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, 1, out);
    at += n;
  }
  f.expire(1 + zando::KeySequenceFilter::kQuietTicks, out);
  if (reports) *reports = f.position_reports();
  return out;
}

// Without telnet bytes the filter only folds the forms of Enter: CR LF, CR NUL, CR, LF.
std::string enter_folded(const std::string& bytes) {
  std::string out;
  bool after_cr = false;
  for (char c : bytes) {
    if (after_cr && (c == '\n' || c == '\0')) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    out.push_back(c == '\n' ? '\r' : c);
  }
  return out;
}

// The UTF-8 decoding of s, or false when it is not well formed.
bool decode_utf8(const std::string& s, std::u32string& out) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += n;
  }
  return true;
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
  const uint8_t seed = in.byte();
  const std::string bytes(in.rest());

  // In.
  const std::string whole = filter_in_reads(bytes, 0xFFFFFFFFu);  // reads of up to 7 bytes
  std::string one;
  InputFilter f;
  f.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), one);
  FUZZ_CHECK(one.size() <= bytes.size(), "the filter gave more bytes than it got");
  FUZZ_CHECK(one.find('\n') == std::string::npos, "an LF reached the door");
  FUZZ_CHECK(filter_in_reads(bytes, seed) == one && whole == one,
             "the result depends on where the reads were cut");
  if (bytes.find('\xFF') == std::string::npos) {
    FUZZ_CHECK(one == enter_folded(bytes), "bytes without telnet commands changed");
  }

  // Keys: escape sequences vanish alike wherever the reads were cut, and bytes without an
  // ESC pass unchanged.
  std::vector<PositionReport> reports, reports_whole;
  const std::string keys = keys_in_reads(bytes, seed, &reports);
  FUZZ_CHECK(keys.size() <= bytes.size(), "the key filter gave more bytes than it got");
  FUZZ_CHECK(keys == keys_in_reads(bytes, 0xFFFFFFFFu, &reports_whole),
             "the keys depend on where the reads were cut");
  FUZZ_CHECK(reports == reports_whole, "the reports depend on where the reads were cut");
  FUZZ_CHECK(reports.size() <= KeySequenceFilter::kMaxReports, "more reports kept than allowed");
  if (bytes.find('\x1B') == std::string::npos) {
    FUZZ_CHECK(keys == bytes, "bytes without ESC changed");
  }

  // Out.
  const bool utf8 = flags & 1, telnet = flags & 2, letters = flags & 4;
  OutputEncoder enc;
  std::string out;
  for (char c : bytes) enc.put(static_cast<uint8_t>(c), utf8, telnet, out);
  {
    // Texts at a time, cut wherever the collection bound falls, give the same bytes as one byte
    // at a time.
    OutputEncoder one_by_one, whole;
    std::string bytewise, texts;
    for (char c : bytes) one_by_one.put(static_cast<uint8_t>(c), utf8, telnet, bytewise, letters);
    std::string_view rest(bytes);
    uint32_t cut = seed;
    while (!rest.empty()) {
      cut = cut * 1103515245u + 12345u;
      const std::size_t bound = texts.size() + 1 + (cut >> 16) % 9;
      const std::size_t took = whole.put(rest, utf8, telnet, texts, bound, letters);
      FUZZ_CHECK(took > 0, "a text put took nothing below its bound");
      rest.remove_prefix(took);
    }
    FUZZ_CHECK(texts == bytewise, "texts at a time differ from bytes at a time");
  }
  if (letters) {
    // The suits as letters: the same bytes as without them, but for suits that became letters.
    OutputEncoder enc_letters;
    std::string with;
    for (char c : bytes) enc_letters.put(static_cast<uint8_t>(c), utf8, telnet, with, true);
    bool same_but_suits = with.size() == out.size();
    for (std::size_t i = 0; same_but_suits && i < out.size(); ++i) {
      const auto o = static_cast<uint8_t>(out[i]);
      same_but_suits = with[i] == out[i] || (!utf8 && o >= 3 && o <= 6 && with[i] == "hdcs"[o - 3]);
    }
    FUZZ_CHECK(same_but_suits, "the suit letters changed more than the suits");
  }
  if (!utf8) {
    std::string expect;
    for (char c : bytes) {
      expect.push_back(c);
      if (telnet && c == '\xFF') expect.push_back(c);
    }
    FUZZ_CHECK(out == expect, "code-page-437 output changed on its way out");
  } else if (bytes.find_first_of(std::string("\x1B\x16\x19", 3)) == std::string::npos) {
    // Plain text: each byte is one character, shown as its Unicode equivalent.
    std::u32string chars;
    FUZZ_CHECK(decode_utf8(out, chars), "UTF-8 output is not well formed");
    FUZZ_CHECK(chars.size() == bytes.size(), "UTF-8 output has a different number of characters");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      const char32_t want = (b < 0x80 && (b >= 0x20 || is_terminal_control(b)))
                                ? char32_t{b}
                                : platform::cp437_to_unicode(b);
      FUZZ_CHECK(chars[i] == want, "character " + std::to_string(i) + " translated wrongly");
    }
  }
  return 0;
}
