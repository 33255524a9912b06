// Runs the real door as a BBS does and plays the caller's side of the line: a copy of the
// binary in a scratch game directory (or one that several nodes share), started in a node
// directory below it (or in the game directory itself) with a given command line, on one of
// three lines:
//   - a pty as its standard input/output and controlling terminal (the test holds the master),
//   - one end of a socketpair inherited under a chosen descriptor number,
//   - a socat pty pair standing in for a null-modem cable (the door opens one end as its COM
//     port through ZANDO.CFG; the test holds the other),
//   - a TCP connection on the loopback interface (kSocket with tcp set), which the door's start
//   command (a relay such
//     as socat) makes to the test's listening port, or which the test makes to the port that
//     command listens on.
// The test types bytes, reads what the caller receives into a terminal model (libvterm when
// present, else our own ANSI interpreter), waits for text with a time-out, hangs up, and waits
// for the exit code with a time-out. Every wait polls with a time-out: nothing here can hang.
// It is the caller of caller.h: the steps through the game's screens work on it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/caller.h"
#include "kit/files.h"

namespace zando::testing {

class CallerScreen;

enum class DoorLine { kPty, kSocket, kSerial };

// Text of a line kind for test names and messages.
const char* line_name(DoorLine line);
void PrintTo(DoorLine line, std::ostream* os);

class DoorProcess : public Caller {
 public:
  struct Options {
    // The door's binary, copied into the game directory.
    std::string binary;
    DoorLine line = DoorLine::kPty;
    // An instructions file to copy into the node directory as zando.INS (none when empty).
    std::string instructions;
    // The descriptor number the door's end of the socketpair gets in the door (at least 3).
    int socket_fd = 5;
    // kSocket: the socket is the door's standard input and output instead (as inetd or a
    // systemd socket unit hand it over).
    bool socket_on_stdio = false;
    // kSocket over TCP on the loopback interface instead of a socketpair: the door's start
    // command (a relay such as socat) connects to the test's port, tcp_port(), or, when
    // tcp_connect_port is set, listens on that port for the test to connect.
    bool tcp = false;
    int tcp_connect_port = 0;
    // The file in the game directory that start() runs: the door itself, or a start script
    // the test has written there.
    std::string program = "zando";
    // SO_SNDBUF of the door's end of the socketpair (0: the system's default).
    int socket_send_buffer = 0;
    // The caller's screen (and the pty's window size).
    int rows = 25;
    int cols = 80;
    // The caller's terminal homes the cursor on an erase of the screen, as ANSI.SYS and the
    // BBS terminals do; false: it leaves the cursor where it was, as xterm does.
    bool home_on_erase = true;
    // Several nodes of one BBS: an existing game directory to share (the binary is copied only
    // when it is not there yet); empty for a new scratch directory of this door's own.
    std::string game_dir;
    // The node directory's name below the game directory (it holds the drop files).
    std::string node_name = "node";
    // A node directory elsewhere, by its path (made when missing), instead of node_name.
    std::string node_dir;
    // The door runs in the game directory (as sysops start every node, so that all share one
    // players file) instead of in its node directory.
    bool work_in_game_dir = false;
    // kPty: the pty is also the door's controlling terminal (as under a BBS); false runs the
    // door in a session of its own without one, so closing the pty sends it no SIGHUP.
    bool controlling_terminal = true;
    // The BBS hung up before the door was even running: the door starts with a SIGHUP pending
    // and blocked, as a BBS that blocks it around the fork would leave it.
    bool hung_up_before_start = false;
    // A command the door runs under, its path and arguments put in front of the door's own
    // (strace to inject a delay, say); pid() is then that command's.
    std::vector<std::string> wrapper;
  };

  // Makes the directories and the line; start() runs the door.
  explicit DoorProcess(Options options);
  ~DoorProcess() override;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  DoorLine line() const { return options_.line; }
  // The game directory holds the door's binary, ZANDO.CFG and zandohi.DAT; the node directory
  // (below it) holds the drop files and is the door's working directory, with players.dat,
  // unless work_in_game_dir is set.
  const std::string& game_dir() const { return game_dir_; }
  const std::string& node_dir() const { return node_dir_; }
  const std::string& work_dir() const { return options_.work_in_game_dir ? game_dir_ : node_dir_; }
  // The device the door must open as its COM port (kSerial), e.g. /dev/pts/7.
  const std::string& serial_device() const { return serial_device_; }
  int socket_fd() const { return options_.socket_fd; }
  // TCP: the loopback port the test listens on for the start command's connection.
  int tcp_port() const { return tcp_port_; }

  void write_node_file(const std::string& name, const std::string& bytes) const;
  void write_game_file(const std::string& name, const std::string& bytes) const;
  std::string read_node_file(const std::string& name) const;
  std::string read_game_file(const std::string& name) const;
  bool node_file_exists(const std::string& name) const;

  // Starts the door with these arguments after the program name. False (with the reason in
  // error()) when the line or the process could not be set up.
  bool start(const std::vector<std::string>& args);
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // One write of these bytes (retried while the line cannot take them, up to a time-out).
  void type(std::string_view bytes) override;
  // Each piece in a write of its own; before the next piece, waits until the door has taken
  // the previous one from the line, so each arrives in a read of its own where the line can
  // tell (socket, pty); on the serial pair it pauses briefly instead.
  void type_split(const std::vector<std::string>& pieces);
  // Waits until the door has read everything typed so far (sockets and ptys); false after the
  // time-out.
  bool wait_taken(Millis timeout = Millis(3000));
  // As wait_taken, then gives the door a moment to act on it and go back to waiting, so that
  // the next key does not arrive while it is between reading the line and sleeping on it.
  bool settle(Millis moment = Millis(20));

  // Reads what arrives within `wait` (and everything already waiting) into the screen.
  void pump(Millis wait = Millis(0));
  // Reads the line until `ready` (which looks at the door's files, say) holds: false after the
  // time-out, or when the door has ended and `ready` still fails on all it sent. The waits of
  // the Caller (for text on the screen: UTF-8, code-page-437 bytes shown as their glyphs) are
  // this one's too.
  using Caller::wait_until;
  bool wait_until(const std::function<bool()>& ready, Millis timeout = Millis(5000));
  // Waits until the bytes received since `from` contain `bytes`.
  bool wait_for_bytes(std::string_view bytes, std::size_t from = 0, Millis timeout = Millis(5000));
  // Waits until nothing more arrives for `quiet`; false when bytes kept coming until timeout.
  bool wait_quiet(Millis quiet, Millis timeout = Millis(5000));
  // Every byte the caller received, in order; its size is a mark for wait_for_bytes.
  const std::string& received() const { return received_; }
  std::size_t mark() const { return received_.size(); }

  // The caller's screen: rows as UTF-8 with trailing blanks removed, row y (1-based) alone,
  // and PC colour numbers (foreground 0..15) of one cell.
  Rows screen() const override;
  std::string row(int y) const;
  int fg(int x, int y) const;
  // Column (1-based) of text on row y, or 0; the len characters from column x of row y.
  int find(int y, std::string_view text) const;
  std::string text_at(int x, int y, int len) const;
  // The screen and the last bytes received, for failure messages.
  std::string dump() const override;

  // Bytes waiting for the caller that the test has not read yet, and bytes typed that the
  // door has not read yet (sockets and ptys; -1 where the line cannot tell).
  int unread_for_caller() const;
  int unread_for_door() const;

  // Hangs up the caller's side: closes the pty master, closes the socket, or closes the far
  // end of the serial pair and ends socat (which drops the line the door holds).
  void hang_up();
  // Waits for the door to end: its exit code, 128 + the signal when a signal ended it, or -1
  // after the time-out.
  int wait_exit(Millis timeout = Millis(5000));
  bool running() const { return pid_ > 0 && !reaped_; }
  // The exit code once the door has ended (as wait_exit), else -1.
  int exit_code() const;
  // Time from hang_up() (or send_signal()) to the end of the process, once both happened.
  Millis hang_up_to_exit() const;
  // Sends a signal to the door, as a BBS does when the caller is gone.
  void send_signal(int sig);

  // The pty's settings as seen on its slave side (kPty); false when they cannot be read.
  bool pty_modes(termios& out) const;
  // What the door wrote to its standard output and standard error (kSocket and kSerial, where
  // they are files of this node in the game directory; on a pty both are the caller's screen).
  std::string door_stdout() const;
  std::string door_stderr() const;

  // Time from start() to the first byte the caller received (after a wait_for or pump).
  Millis start_to_first_byte() const;

 private:
  bool open_line();
  bool start_socat();
  bool open_tcp();
  bool connect_tcp();
  void feed(std::string_view bytes);
  bool poll_until(const std::function<bool(const Rows&)>& ready, Millis timeout) override;
  void close_caller();
  void poll_exit();
  void note_end();
  std::string output_path(const char* stream) const;

  Options options_;
  std::unique_ptr<TempDir> own_game_dir_;  // none when the game directory is shared
  std::string game_dir_;
  std::string node_dir_;
  std::string serial_device_;
  std::string error_;

  int caller_fd_ = -1;      // the test's end: pty master, socket, far end of the serial pair
  int tcp_listen_fd_ = -1;  // TCP: the test's listening socket until the door's side connects
  int tcp_port_ = 0;
  int door_side_fd_ = -1;  // the door's end kept open here to see what it has not read yet
  int child_fd_ = -1;      // what the door inherits (pty slave, socket end)
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  pid_t socat_pid_ = -1;
  int socat_log_fd_ = -1;
  bool caller_gone_ = false;  // the caller's end saw end of file or a hang-up

  std::string received_;
  std::unique_ptr<CallerScreen> screen_;

  using Clock = std::chrono::steady_clock;
  Clock::time_point started_{}, first_byte_{}, hung_up_{}, ended_{};
  bool have_first_byte_ = false, have_hang_up_ = false, have_end_ = false;
};

// A wrapper (Options::wrapper) that runs the door under strace with these options; leak
// checking is turned off, for it cannot run under a tracer.
std::vector<std::string> under_strace(const std::vector<std::string>& strace_options);

// True in a build with AddressSanitizer or UndefinedBehaviorSanitizer (slower starts and exits).
bool sanitized_build();

}  // namespace zando::testing
