// A start-up test bench: the fake host, a fresh working directory for drop files and the error
// log, the identity table at its load values, and the line opener replaced by a fake. run()
// reads a command line and reports how it ended: returned, or the exit code with the error
// number and message of the log entry the door wrote.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorstate/door_state.h"
#include "doorstate/runtime.h"
#include "kit/fakes.h"
#include "kit/files.h"
#include "startup/getcmbbs.h"
#include "support/doorlib.h"

namespace zando::testing {

namespace fs = std::filesystem;

// Lines joined with the given line end (CR LF unless told).
inline std::string lines(const std::vector<std::string>& ls, const std::string& eol = "\r\n") {
  std::string s;
  for (const auto& l : ls) s += l + eol;
  return s;
}

// A file of n lines, all "x" except those given (line number, text).
inline std::string numbered_lines(int n, const std::vector<std::pair<int, std::string>>& set) {
  std::vector<std::string> ls(static_cast<std::size_t>(n), "x");
  for (const auto& [k, text] : set) ls[static_cast<std::size_t>(k - 1)] = text;
  return lines(ls);
}

struct Outcome {
  int exit = -1;  // -1: GETCOMMAND returned
  int error = 0;  // the number of the last log entry, when the door ended with 255
  std::string message;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZEBLOG");
    set_port_opener([this] {
      ++port_opens;
      return port_result;
    });
    door().ZEB_GAMEDIR = "/opt/zando/";
  }

  Outcome run(const std::vector<std::string>& args) {
    Outcome o;
    try {
      GETCOMMAND(args);
    } catch (const ProgramEnd& e) {
      o.exit = e.code;
    }
    if (o.exit == 255) last_entry(o);
    return o;
  }

  // The error number and message of the last entry of the error log.
  void last_entry(Outcome& o) {
    std::string log = read_file(LOGFILE().str());
    std::vector<std::string> ls;
    std::size_t pos = 0, end;
    while ((end = log.find("\r\n", pos)) != std::string::npos) {
      ls.push_back(log.substr(pos, end - pos));
      pos = end + 2;
    }
    for (std::size_t i = ls.size(); i-- > 0;) {
      if (ls[i].rfind("ERROR ", 0) == 0 && i + 1 < ls.size()) {
        o.error = std::stoi(ls[i].substr(6));
        o.message = ls[i + 1];
        return;
      }
    }
  }

  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path p = dir / name;
    write_file(p, bytes);
    return p;
  }

  TestHost host;
  TempWorkDir work;  // the working directory: drop files and the error log go here
  const fs::path dir{work.path()};
  int port_opens = 0;
  uint8_t port_result = 0;
};

}  // namespace zando::testing
