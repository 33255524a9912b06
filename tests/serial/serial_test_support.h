// A fixture for the serial driver's tests: the fake host in place, the idle hook left out (so a
// test sees the driver alone), and the time-out report recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "serial/async.h"

namespace zando::testing {

class SerialTest : public ::testing::Test {
 protected:
  SerialTest() {
    hooks().before_wait = nullptr;
    hooks().dotimeout = [this](bool ringbell) {
      timeouts.push_back(ringbell);
      end_program(0);
    };
  }

  // Runs f; true when it ended the program through the time-out report (without the bell).
  template <typename F>
  bool times_out(F f) {
    try {
      f();
    } catch (const ProgramEnd& e) {
      return e.code == 0 && timeouts.size() == 1 && !timeouts[0];
    }
    return false;
  }

  // Every byte waiting now, in order.
  static std::string drain() {
    std::string got;
    while (CHARREADY()) got.push_back(static_cast<char>(READBUFFER()));
    return got;
  }

  static void send(const std::string& bytes) {
    for (char c : bytes) SENDCHAR(static_cast<uint8_t>(c));
  }

  TestHost host;  // puts the hooks back at the end
  std::vector<bool> timeouts;
};

}  // namespace zando::testing
