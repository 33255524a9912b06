// The tmux driver of tmux_session.h.
#include "kit/tmux_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "kit/files.h"

namespace zando::testing {
namespace {

// Nothing can be escaped inside single quotes in sh, so a quote in the text closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> rows;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

}  // namespace

// The exit status is dropped, so a command that fails without output looks the same as one with
// nothing to say, and so does a failed popen.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TmuxSession::TmuxSession(const std::string& dir, const std::string& command, int cols, int rows)
    : dir_(dir) {
  // The process id and this counter give each session its own socket name. Sessions running side
  // by side therefore have separate servers, and the destructor's kill-server ends only its own.
  static std::atomic<int> n{0};
  socket_ = "zando-test-" + std::to_string(getpid()) + "-" + std::to_string(n++);
  // `command` is left unquoted so that it may use shell syntax. The semicolon lets the exit code
  // be written after a failure too, and the sleep keeps the pane open so the last screen can still
  // be read.
  std::string inner = "cd " + quote(dir) + " && " + command + "; echo $? > " +
                      quote(exit_code_path()) + "; sleep 600";
  tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
       quote(inner));
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
}

std::string TmuxSession::tmux(const std::string& args) const {
  return run_command("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::send(const std::vector<std::string>& keys) {
  std::string args = "send-keys";
  for (const auto& k : keys) args += " " + quote(k);
  tmux(args);
}

void TmuxSession::type(std::string_view keys) {
  for (char c : keys) {
    if (c == '\r') {
      send({"Enter"});
    } else {
      // With -l tmux takes the character literally instead of looking it up as a key name; Enter
      // above needs that lookup.
      send({"-l", std::string(1, c)});
    }
  }
}

Rows TmuxSession::screen() const {
  auto rows = split_lines(tmux("capture-pane -p"));
  for (auto& r : rows) {
    while (!r.empty() && r.back() == ' ') r.pop_back();
  }
  return rows;
}

std::vector<std::string> TmuxSession::screen_with_colours() {
  return split_lines(tmux("capture-pane -p -e"));
}

// The condition is tried at least once, even with a time-out of zero. The steady clock keeps a
// change of the system time from moving the deadline.
bool TmuxSession::poll_until(const std::function<bool(const Rows&)>& ready, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (ready(screen())) return true;
    std::this_thread::sleep_for(Millis(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

int TmuxSession::wait_exit(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  do {
    std::string code = read_file(exit_code_path());
    // The shell creates the file before echo fills it, so an empty file means "not yet". The
    // closing newline shows that the whole number has arrived.
    if (!code.empty() && code.back() == '\n') return std::atoi(code.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

// tmux knows only the pane's shell, so its first child is looked up with pgrep. Ask while the
// program runs: afterwards the shell has moved on to its sleep.
int TmuxSession::pane_pid() {
  std::string shell = tmux("list-panes -F '#{pane_pid}'");
  if (shell.empty()) return -1;
  std::string child =
      run_command("pgrep -P " + std::to_string(std::atoi(shell.c_str())) + " | head -1");
  return child.empty() ? -1 : std::atoi(child.c_str());
}

std::string TmuxSession::dump() const {
  std::string s;
  for (const auto& r : screen()) s += r + "\n";
  return s;
}

}  // namespace zando::testing
