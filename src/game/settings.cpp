// The operator's settings file. It is a short text of "key = value" lines (the sample shipped
// as dist/ZANDO.CFG documents them); keys are matched in any letter case, lines starting with
// "#" or ";" are comments, unknown keys are ignored and a value that cannot be used leaves the
// setting at its default. A missing or unreadable file changes nothing.
#include "game/settings.h"

#include <cctype>
#include <string>

#include "doorstate/door_state.h"
#include "support/support_state.h"
#include "terminal/fileutil.h"

namespace zando {

int16_t KEY_TURNS = DEFAULT_TURNS;
int16_t KEY_FIRSTMONEY = DEFAULT_FIRSTMONEY;
Str255 KEY_BBSNAME = DEFAULT_BBSNAME;

namespace {

// Larger settings files are not ours; reading them would only waste memory.
constexpr int64_t kMaxSettingsBytes = 64 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// A whole number with an optional sign, held at the given bounds; nothing else is a number.
bool parse_number(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (v < 1'000'000'000'000) v = v * 10 + (c - '0');  // held long before it could overflow
  }
  if (neg) v = -v;
  out = v < lo ? lo : (v > hi ? hi : v);
  return true;
}

void apply_setting(const std::string& key, std::string_view value) {
  int64_t n = 0;
  if (key == "turns_per_day") {
    // More than 255 deals cannot be counted in a day; fewer than none is a mistake.
    KEY_TURNS = parse_number(value, -1, 255, n) && n >= 0 ? static_cast<int16_t>(n) : DEFAULT_TURNS;
  } else if (key == "starting_money") {
    KEY_FIRSTMONEY =
        parse_number(value, 0, 32767, n) && n >= 1 ? static_cast<int16_t>(n) : DEFAULT_FIRSTMONEY;
  } else if (key == "bbs_name") {
    KEY_BBSNAME = value.empty() ? std::string_view(DEFAULT_BBSNAME) : value;
  } else if (key.size() == 4 && key.starts_with("com") && key[3] >= '1' && key[3] <= '8') {
    // Only an absolute device path is taken; anything else keeps /dev/ttyS<n>.
    std::string& dev = door().ZEB_COMDEVICE[static_cast<std::size_t>(key[3] - '1')];
    dev = !value.empty() && value.front() == '/' ? std::string(value) : std::string();
  }
}

}  // namespace

void apply_settings_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
  while (!text.empty()) {
    std::string_view::size_type nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    std::string_view::size_type eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = lower(trim(line.substr(0, eq)));
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    apply_setting(key, value);
  }
}

void READSETTINGS() {
  std::string path = find_any_case(door().ZEB_GAMEDIR.str() + ZANDO_CFG);
  if (!EXIST(path)) return;
  DoorFile f;
  if (OPENTEXT(f, path, DENYNONE + READ_ONLY, TRESET) != 0) return;
  std::string text;
  if (f.size() > kMaxSettingsBytes ||
      !f.read_all(text, static_cast<std::size_t>(kMaxSettingsBytes)))
    return;
  f.close();
  apply_settings_text(text);
  set_bbs_name(KEY_BBSNAME);  // the end of game shows it
}

void reset_settings() {
  KEY_TURNS = DEFAULT_TURNS;
  KEY_FIRSTMONEY = DEFAULT_FIRSTMONEY;
  KEY_BBSNAME = DEFAULT_BBSNAME;
  set_bbs_name(DEFAULT_BBSNAME);
}

}  // namespace zando
