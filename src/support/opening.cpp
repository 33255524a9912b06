// The opening screens. The menu offers only the keys the game names; in a local run the
// direct-video entries are never offered, since the operator's screen is the only one.
#include "support/opening.h"

#include <string>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "support/doorlib.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

char upper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
}

struct MenuEntry {
  char key;
  const char* text;
};

// Always listed in this order, each only when its key is offered.
constexpr MenuEntry kMenu[] = {
    {'Q', "None - Exit game now"}, {'0', "ASCII text"},
    {'1', "ANSI Color"},           {'2', "ANSI Monochrome"},
    {'3', "AVATAR/1 Color"},       {'4', "AVATAR/1 Monochrome"},
    {'C', "Direct Video Color"},   {'M', "Direct Video Monochrome"},
};

// Sets both colour flags (a remote caller) or the local one (a local run) and the mode of the
// screen the player looks at.
void choose_mode(ZEB_GRMODE mode, bool colour) {
  DoorState& d = door();
  d.ZEB_L_COLOR = colour;
  if (d.ZEB_LOCAL) {
    SETLOCALGRAPHMODE(mode);
  } else {
    d.ZEB_R_COLOR = colour;
    d.ZEB_R_GRMODE = mode;
  }
}

void carry_out(char key) {
  DoorState& d = door();
  switch (key) {
    case 'Q':
      end_program(0);
    case '0':
      if (d.ZEB_LOCAL) {
        SETLOCALGRAPHMODE(GR_ASCII);
      } else {
        d.ZEB_R_GRMODE = GR_ASCII;
      }
      break;
    case '1':
      choose_mode(GR_ANSI, true);
      break;
    case '2':
      choose_mode(GR_ANSI, false);
      break;
    case '3':
      choose_mode(GR_AVT, true);
      break;
    case '4':
      choose_mode(GR_AVT, false);
      break;
    case 'C':
    case 'M':
      // Offered to a remote caller only: the operator's screen shows the game directly and
      // the caller's side gets no codes.
      d.ZEB_R_GRMODE = GR_NONE;
      d.ZEB_L_GRMODE = GR_TPCRT;
      d.ZEB_L_COLOR = key == 'C';
      break;
    default:
      break;
  }
}

constexpr TitleNotices kNotices = {
    "Copyright (c) 1994 by the authors of Zando Door.",
    "All rights reserved.",
    "Door Kit",
    "Door kit library code copyright (c) 1994 by its authors.",
    "All rights reserved.",
    "Questions go to the sysop of this board, who can reach the distributor.",
};

}  // namespace

const TitleNotices& title_notices() {
  return kNotices;
}

void ABORTGAME(uint8_t NEEDLINES) {
  SENDSTRING("", true);
  SENDSTRING("Your setup shows that your screen only displays ", false);
  SENDSTRING(INTSTR(door().ZEB_PAGELENGTH, 0) + " lines.", true);
  SENDSTRING("This game requires a minimum of " + INTSTR(NEEDLINES, 0) + " lines.", true);
  SENDSTRING("Check your BBS settings and make the needed changes before trying again.", true);
  SENDSTRING("Thank you.  Please press your favorite key to return to your BBS. ", false);
  CLEARBUFFERS();
  READPORTKEY();
  SENDSTRING("", true);
  SENDSTRING("", true);
  SENDSTRING("Please wait... returning to the BBS.", true);
  end_program(0);
}

void QUERYUSER(std::string_view MODESET) {
  std::string offered(MODESET);
  if (door().ZEB_LOCAL) std::erase_if(offered, [](char c) { return c == 'C' || c == 'M'; });

  SENDSTRING("", true);
  SENDSTRING("Before we get started, please pick a display mode: ", true);
  SENDSTRING("", true);
  for (const MenuEntry& e : kMenu) {
    if (offered.find(e.key) == std::string::npos) continue;
    SENDSTRING(std::string("       \"") + e.key + "\" " + e.text, true);
  }
  SENDSTRING("", true);

  char key;
  do {
    key = upper(READPORTKEY());
  } while (offered.find(key) == std::string::npos);
  carry_out(key);

  SENDSTRING("", true);
  PORTCOLOR(10, 15);
  SENDSTRING("Thank you.  Please enjoy the game.", true);
}

bool WRITECOPY(bool SHOWINST) {
  DoorState& d = door();
  const bool saved_echo = d.ZEB_ECHO;
  // The operator watches the title screen of a remote caller too.
  if (!d.ZEB_LOCAL) d.ZEB_ECHO = true;

  PORTBACKGROUND(0);
  PORTCOLOR(14, 15);
  CLRPORTSCR();
  SENDSTRING(DOORNAME(), false);
  PORTCOLOR(3, 7);
  SENDSTRING(" version " + VERSION() + ".", true);
  SENDSTRING(kNotices.door_notice, true);
  SENDSTRING(kNotices.door_reserved, true);
  SENDSTRING("", true);

  TEXTPORTCOLOR(15);
  SENDSTRING(kNotices.kit_name, false);
  PORTCOLOR(3, 7);
  SENDSTRING(std::string(" version ") + ZEB_VERSION + ".", true);
  SENDSTRING(kNotices.kit_notice, true);
  SENDSTRING(kNotices.kit_reserved, true);
  SENDSTRING(kNotices.kit_contact, true);
  SENDSTRING("", true);

  GOTOPORTXY(1, d.ZEB_PAGELENGTH);
  PORTCOLOR(13, 7);
  SENDSTRING(SHOWINST ? "Press \"I\" for instructions, or almost any other key to begin. "
                      : "Press almost any key to begin. ",
             false);
  CLEARBUFFERS();
  const char key = upper(READPORTKEY());
  d.ZEB_ECHO = saved_echo;
  return key == 'I';
}

}  // namespace zando
