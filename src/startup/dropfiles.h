// The drop-file readers: locating the file the command line names, the time allowance, the
// twelve line-oriented layouts with their per-BBS extra steps, the fixed-offset records of
// PCBoard and Opus, and DOOR32.SYS. Each reads the file once into memory and works on that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorstate/text.h"

namespace zando {

// The most of a drop file that is read: far more than any BBS writes, so that a file that
// never ends (a link to a device, say) costs no more than that.
inline constexpr std::size_t kMaxDropFileBytes = 64 * 1024;

// Extra steps of the line-oriented layouts.
inline constexpr uint8_t TX_NONE = 0, TX_RBBS = 1, TX_WWIV = 2, TX_WILDCAT = 3, TX_2AM = 4,
                         TX_PHOENIX = 5, TX_SPITFIRE = 6;

struct TextLayout {
  std::string TXT_FILE;
  bool TXT_USENAME = true;
  bool TXT_USETIME = true;
  bool TXT_USEPLEN = false;
  bool TXT_ISMINS = true;
  uint8_t TXT_NAMELINE = 0;
  uint8_t TXT_TIMELINE = 0;
  uint8_t TXT_LINELINE = 0;
  uint8_t TXT_COMLINE = 0;
  uint8_t TXT_COMBYTE = 0;
  uint8_t TXT_EXTRA = TX_NONE;
};

// The layout read for a drop-file switch letter (upper case), or none for other letters.
std::optional<TextLayout> text_layout_for(char letter);

// Completes DROPFILE with the directory given after the switch in GC_STR, checks it and leaves
// the path of the file as found (in any letter case) in DROPFILE. Errors 4, 7 and 9.
void FINDDROPFILE(PATHSTR& DROPFILE);
// The door's allowance from the minutes the BBS still allows.
void SETGAMETIME(int16_t SETTIME);
void PROCESSTEXT(const TextLayout& layout);
// Leaves line READLINE (from 1) of the drop file being read in GC_STR; empty past the end.
void RESTART(uint8_t READLINE);
void DORBBS();
void DOWWIV();
void DOWILDCAT();
void DO2AM();
void DOPHOENIX();
void DOSPITFIRE();
void DOSEARCHLIGHT();

struct BinLayout {
  std::string BIN_FILE;
  bool BIN_USENAME = true;
  bool BIN_USETIME = true;
  bool BIN_USEPLEN = false;
  bool BIN_ISMINS = true;
  uint16_t BIN_NAMEOFF = 0;
  uint8_t BIN_NAMESIZ = 0;
  uint16_t BIN_TIMEOFF = 0;
  uint16_t BIN_LINEOFF = 0;
  uint16_t BIN_COMMOFF = 0;
  uint16_t BIN_LOCAL = 0;
  uint8_t BIN_EXTRA = 0;
};

BinLayout pcboard14_layout();
BinLayout opus114_layout(std::string file);

void PROCESSFILE(const BinLayout& layout);
void DOOPUS114();
void DOPCBOARD12(const std::string& PC_FILE);

// DOOR32.SYS from the directory or file PATH (the working directory when empty).
void DODOOR32(std::string_view PATH);

// A path typed by the sysop or the BBS: "\" can only mean "/" on this host.
std::string host_path(std::string path);

// Line READLINE (from 1) of a text file's bytes: lines end in CR LF, LF or CR, a Ctrl-Z ends
// the file, a line keeps at most 255 characters; past the end the line is empty.
std::string text_line(std::string_view bytes, unsigned READLINE);
// The run-time's integer conversion: optional blanks, sign, decimal digits or "$" and hex
// digits, nothing else. Values too large for 32 bits are held at the 32-bit limits.
bool convert_integer(std::string_view s, int64_t& out);
// The run-time's real conversion: sign, digits, optional fraction and exponent, nothing else.
bool convert_real(std::string_view s, double& out);
// Microsoft single precision (low, middle, high mantissa byte with the sign bit, exponent).
double mbf_single(const uint8_t bytes[4]);
// A name field of a fixed layout: ends before the first NUL byte, or is trimmed of blanks
// when it holds none.
std::string fixed_name(std::string_view field);

}  // namespace zando
