// The operator's console on a real terminal, through ncursesw: paints the 80x25 PC text
// screen (code page 437 shown as Unicode, PC attributes as colours) and reads the keyboard in
// keypad mode, giving function and cursor keys as PC scan codes.
#pragma once

#include <memory>

#include "platform/host.h"

namespace zando::platform {

// A console on the terminal open on in_fd (keys) and out_fd (screen), or nullptr when they
// are not a usable terminal; the caller then falls back to make_headless_console(). The
// descriptors stay open and owned by the caller; shutdown() (also run by the destructor)
// gives the terminal back as it was found.
std::unique_ptr<Console> make_curses_console(int in_fd, int out_fd);

}  // namespace zando::platform
