// Drives a program in a tmux pane as a person at a terminal would: starts it on a private tmux
// server, types keys, reads the screen back, and waits for text to appear. It is the caller of
// caller.h for the operator who plays at the terminal: the steps through the game work on it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "kit/caller.h"

namespace zando::testing {

class TmuxSession : public Caller {
 public:
  // Starts `command` (run by sh in `dir`) in a cols x rows pane. When it ends, its exit code is
  // written to the file exit_code_path() and the pane stays until the session is destroyed.
  TmuxSession(const std::string& dir, const std::string& command, int cols = 80, int rows = 25);
  ~TmuxSession() override;
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux send-keys arguments, e.g. send({"1"}), send({"Joe", "Enter"}), send({"F10"}).
  void send(const std::vector<std::string>& keys);
  // Keys typed one by one, as themselves; "\r" is Enter.
  void type(std::string_view keys) override;
  // The pane's rows as text (trailing blanks removed).
  Rows screen() const override;
  // The pane with its colour escape sequences (capture-pane -e), one string per row.
  std::vector<std::string> screen_with_colours();
  // Waits for the program to end and returns its exit code, or -1 after the time-out.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // The process id of the program started in the pane (the shell's child), or -1.
  int pane_pid();
  std::string exit_code_path() const { return dir_ + "/.exit_code"; }
  std::string dump() const override;

 private:
  bool poll_until(const std::function<bool(const Rows&)>& ready, Millis timeout) override;
  std::string tmux(const std::string& args) const;
  std::string socket_;
  std::string dir_;
};

// Runs a shell command and returns its standard output.
std::string run_command(const std::string& command);

}  // namespace zando::testing
