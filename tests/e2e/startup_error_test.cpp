// The real door started as a BBS would start it, with a command line it must refuse: it writes
// the error log in its working directory (or where ZEBLOG says), prints nothing to the caller's
// standard output, and ends with exit code 255. --help ends with 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/files.h"

namespace {

namespace fs = std::filesystem;

struct DoorRun {
  int exit = -1;
  std::string out;  // standard output
};

// Runs the door in `cwd` with `args`, standard input empty, extra environment entries added.
DoorRun run_door(const fs::path& cwd, const std::vector<std::string>& args,
                 const std::vector<std::string>& env_extra = {}) {
  int pipefd[2];
  EXPECT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    int null_in = open("/dev/null", O_RDONLY);
    int null_err = open("/dev/null", O_WRONLY);
    dup2(null_in, 0);
    dup2(pipefd[1], 1);
    dup2(null_err, 2);
    close(pipefd[0]);
    unsetenv("ZEBLOG");
    for (const auto& e : env_extra) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZANDO_BINARY));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZANDO_BINARY, argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  DoorRun r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

using zando::testing::read_file;

class StartupErrorRun : public ::testing::Test {
 protected:
  zando::testing::TempDir tmp;
  const fs::path dir{tmp.path()};
};

// Lines 3 and 4 of the entry are exact; line 2 carries the start time of this run.
void expect_opus_entry(const std::string& log) {
  const std::string head = "Zando Door\r\nAbnormal termination of program at ";
  ASSERT_EQ(log.rfind(head, 0), 0u) << log;
  const std::string tail = ".\r\nERROR 3\r\nOpus-CBCS 1.13  file format not supported yet.\r\n\r\n";
  ASSERT_GE(log.size(), head.size() + tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  std::string stamp = log.substr(head.size(), log.size() - head.size() - tail.size());
  EXPECT_NE(stamp.find("  "), std::string::npos) << stamp;
  EXPECT_EQ(stamp.find("\r"), std::string::npos) << stamp;
}

TEST_F(StartupErrorRun, UnsupportedBbsEndsWith255AndALogEntry) {
  DoorRun r = run_door(dir, {"/3"});
  EXPECT_EQ(r.exit, 255);
  EXPECT_EQ(r.out, "") << "nothing of the report reaches standard output";
  expect_opus_entry(read_file(dir / "zandodor.ERR"));
}

TEST_F(StartupErrorRun, ZeblogChoosesTheLogDirectory) {
  fs::create_directories(dir / "logs");
  DoorRun r = run_door(dir, {"/3"}, {"ZEBLOG=" + (dir / "logs").string()});
  EXPECT_EQ(r.exit, 255);
  EXPECT_FALSE(fs::exists(dir / "zandodor.ERR"));
  expect_opus_entry(read_file(dir / "logs" / "zandodor.ERR"));
}

TEST_F(StartupErrorRun, HelpEndsWithZero) {
  DoorRun r = run_door(dir, {"--help"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_NE(r.out.find("--door32"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "zandodor.ERR"));
}

// A local game needs the operator's keyboard: started without a terminal (a BBS command line
// that names no drop file, or a path given without its switch letter), the door must not sit
// waiting for keys that can never come.
TEST_F(StartupErrorRun, LocalPlayWithoutATerminalLeavesAtOnce) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/tmp/node1/"}}) {
    DoorRun r = run_door(dir, args);
    EXPECT_EQ(r.exit, 255);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
