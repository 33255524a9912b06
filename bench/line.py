#!/usr/bin/env python3
"""Measures the caller's line of the real binary, over a pty as standard I/O and over an
inherited socket, as a BBS runs the door:
  - start-up to first byte: from the fork of the door to the first byte of the display-mode
    menu reaching the caller, and the door's own CPU time until it waits at that menu;
  - keystroke to response: from the caller's write of a key to the first byte of the door's
    answer, and to the whole answer (a card toggled HOLD/THROW in the hold phase; an empty
    amount refused at the bet prompt), with the median, the 99th percentile and the door's CPU
    time per key;
  - write calls and bytes per screen: the door run under strace, its write()/send() calls on
    the line counted between one key read from the caller and the next (the target: one write
    for each answer), and all its calls on the line there (reads, writes, polls);
  - hang-up to exit: from closing the caller's side to the end of the process.
Each repeat starts fresh doors; with several repeats the medians of the repeats are shown with
their spread (lowest and highest).

Usage: line.py BINARY [KEYS] [REPEATS] [--json FILE]
       (defaults: 200 keystrokes of each kind per repeat, 1 repeat)
Needs strace. Also imported by the other benchmarks for its Door class.
"""
import fcntl
import json
import math
import os
import re
import select
import shutil
import signal
import socket
import statistics
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOCKET_FD = 5

# DOOR.SYS as Synchronet writes it for a remote caller on standard I/O (52 lines).
DOOR_SYS = "\n".join(["COM1:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", "BENCH CALLER",
    "SPRINGFIELD, IL", "555-555-0100", "555-555-0100", "", "50", "12", "03/13/93", "3600", "60",
    "GR", "24", "Y", "", "1", "12/31/99", "7", "Z", "0", "0", "0", "999999", "01/01/70",
    "/sbbs/data/", "/sbbs/data/", "SYSOP", "BENCH", "00:00", "Y", "N", "Y", "7", "0", "03/13/93",
    "09:05", "08:00", "32767", "0", "0", "0", "TEST ACCOUNT", "0", "0"]) + "\n"


def door32_sys(alias, handle=SOCKET_FD, node=1):
    """DOOR32.SYS as a BBS relaying a telnet call writes it: comm type 2, the socket's handle."""
    return "\r\n".join(["2", str(handle), "38400", "Bench BBS", str(node), alias, alias, "50",
                        "60", "1", str(node)]) + "\r\n"


def now():
    return time.perf_counter()


def cpu_ns(pid):
    """Time the process has spent on a CPU so far, in nanoseconds (0 once it is gone)."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def proc_status(pid, field):
    """A kB figure of /proc/PID/status (VmHWM, VmRSS, ...), or None."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for text in f:
                if text.startswith(field + ":"):
                    return int(text.split()[1])
    except OSError:
        pass
    return None


def tcp_pair():
    """Both ends of a real TCP connection over loopback: the caller's end and the one the BBS
    hands the door. Neither end is tuned: the caller's stack delays its ACKs as it does for an
    Internet caller (no TCP_QUICKACK), and the door's end is as the BBS accepted it (Nagle's
    algorithm on, unless the door turns it off)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        door_end, _ = listener.accept()
    finally:
        listener.close()
    return caller, door_end


class Door:
    """The real door on a pty or with a socket, as a BBS starts it. line: "pty" (the door's
    standard I/O and controlling terminal), "socket" (one end of a socket pair, as a BBS's relay
    hands it over) or "tcp" (the server end of a TCP connection over loopback, as a BBS hands
    over the caller's own connection); a socket is the door's descriptor 5.

    Alone (game_dir None), the door gets a scratch game directory of its own with a copy of the
    binary and runs in a node directory holding DOOR.SYS (started with /S). Given a game
    directory that already holds the binary, the door runs there (so all such doors share its
    players file) and reads DOOR32.SYS from a node directory of its own."""

    def __init__(self, binary, line, prefix=(), game_dir=None, node="node", alias=None):
        self.line = line
        self.own_dir = game_dir is None
        if self.own_dir:
            self.dir = tempfile.mkdtemp(prefix="zando-bench-")
            shutil.copy(binary, os.path.join(self.dir, "zando"))
            self.node = os.path.join(self.dir, node)
            os.mkdir(self.node)
            ins = os.path.join(HERE, "..", "dist", "zando.INS")
            if os.path.exists(ins):
                shutil.copy(ins, self.node)
            with open(os.path.join(self.node, "DOOR.SYS"), "w") as f:
                f.write(DOOR_SYS)
            cwd = self.node
            args = list(prefix) + [os.path.join(self.dir, "zando"), "/S"]
            if line != "pty":
                args.append("--socket=%d" % SOCKET_FD)
        else:
            self.dir = game_dir
            self.node = os.path.join(game_dir, node)
            os.makedirs(self.node, exist_ok=True)
            with open(os.path.join(self.node, "DOOR32.SYS"), "w") as f:
                f.write(door32_sys(alias, SOCKET_FD if line != "pty" else -1))
            cwd = game_dir
            args = list(prefix) + [os.path.join(game_dir, "zando"), "--door32=%s/" % self.node]
        if line == "socket":
            ours, theirs = socket.socketpair()
        elif line == "tcp":
            ours, theirs = tcp_pair()
        else:
            ours, theirs = os.openpty()
        self.t_start = now()
        pid = os.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.setsid()
                if line == "pty":
                    fcntl.ioctl(theirs, termios.TIOCSCTTY, 0)
                    for fd in (0, 1, 2):
                        os.dup2(theirs, fd)
                    os.closerange(3, 65536)
                else:
                    null = os.open("/dev/null", os.O_RDWR)
                    for fd in (0, 1, 2):
                        os.dup2(null, fd)
                    if theirs.fileno() == SOCKET_FD:
                        os.set_inheritable(SOCKET_FD, True)  # dup2 onto itself keeps close-on-exec
                    else:
                        os.dup2(theirs.fileno(), SOCKET_FD)
                    os.closerange(3, SOCKET_FD)
                    os.closerange(SOCKET_FD + 1, 65536)
                os.execvp(args[0], args)
            finally:
                os._exit(127)
        self.pid = pid
        if line != "pty":
            theirs.close()
            self.fd = ours.detach()
        else:
            os.close(theirs)
            self.fd = ours
        os.set_blocking(self.fd, False)
        # Grown in place: a call of many screens must not cost the caller a copy per read.
        self.got = bytearray()
        self.t_last = None  # when the last read returned bytes
        self.t_first = None
        self.status = None
        self.rusage = None

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not r:
            return False
        return self.take()

    def take(self):
        """Reads what the door has sent; False at the end of the line."""
        try:
            data = os.read(self.fd, 65536)
        except (BlockingIOError, InterruptedError):
            return True
        except OSError:
            return False
        if not data:
            return False
        self.t_last = now()
        if self.t_first is None:
            self.t_first = self.t_last
        self.got += data
        return True

    def wait_for(self, text, since=0, timeout=10.0):
        """Reads until text (bytes, or a compiled pattern) shows after offset since."""
        end = now() + timeout
        while not found(self.got, text, since):
            if now() > end:
                raise RuntimeError("no %r from the door; last bytes: %r" % (text, self.got[-300:]))
            self.read(end - now())
        return now()

    def quiet(self, seconds=0.15):
        while self.read(seconds):
            pass

    def key(self, k, expect, settle=False):
        mark = len(self.got)
        os.write(self.fd, k)
        self.wait_for(expect, mark)
        if settle:
            self.quiet()

    def reap(self):
        """Waits for the door's end; keeps its exit status and resource use."""
        if self.status is None:
            _, self.status, self.rusage = os.wait4(self.pid, 0)
        return self.status

    def hang_up(self):
        t = now()
        os.close(self.fd)
        self.fd = -1
        status = self.reap()
        return now() - t, status

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                self.reap()
            except OSError:
                pass
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    def clean(self):
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def found(data, text, since=0):
    """Whether text (bytes, or a compiled bytes pattern) occurs in data from offset since."""
    if isinstance(text, bytes):
        return data.find(text, since) >= 0
    return text.search(data, since) is not None


# The end of the game screen's status rows and prompt as the door leaves them between deals.
PROMPT_END = b"Enter your move: \x1b[00;37;01m"
# The end of a draw's whole answer: a win shows the rows once with the stake, then once more
# with none.
DRAW_END = re.compile(rb"Current Bet: \$0\r\nYou have \$-?\d+\r\n\x1b\[00;36m"
                      + re.escape(PROMPT_END))


def reach_prompt(d, settle=False):
    d.wait_for(b"pick a display mode")
    d.key(b"1", b"to begin", settle)
    d.key(b"\r", b"Enter your move: ", settle)


def percentile(xs, p):
    """Nearest-rank percentile: the smallest sample with at least p% of the samples at or below."""
    xs = sorted(xs)
    return xs[max(0, math.ceil(p / 100.0 * len(xs)) - 1)]


def startup(binary, line, n=20):
    first, hang, cpu = [], [], []
    for _ in range(n):
        d = Door(binary, line)
        try:
            d.wait_for(b"pick a display mode")
            first.append(d.t_first - d.t_start)
            d.quiet(0.05)  # the door now sits in its wait at the menu
            cpu.append(cpu_ns(d.pid) / 1e9)
            took, status = d.hang_up()
            hang.append(took)
        finally:
            d.kill()
            d.clean()
    return first, hang, cpu


def keystrokes(binary, line, n):
    d = Door(binary, line)
    hold_first, hold_all, enter_all = [], [], []
    try:
        reach_prompt(d)
        d.key(b"b", b"Enter Amount: $")
        d.quiet(0.05)
        c0 = cpu_ns(d.pid)
        for _ in range(n):
            mark = len(d.got)
            t0 = now()
            os.write(d.fd, b"\r")
            d.wait_for(b"Enter Amount: $", mark)
            enter_all.append(now() - t0)
        enter_cpu = (cpu_ns(d.pid) - c0) / 1e9 / n
        d.key(b"10\r", b"Current Bet: $10")
        d.key(b"d", b"'D' to Continue")
        d.quiet(0.05)
        c0 = cpu_ns(d.pid)
        for i in range(n):
            mark = len(d.got)
            t0 = now()
            os.write(d.fd, b"1")
            while len(d.got) == mark:
                d.read(5.0)
            t_first = now()
            d.wait_for(b"HOLD  " if i % 2 == 0 else b"THROW ", mark)
            t_all = now()
            hold_first.append(t_first - t0)
            hold_all.append(t_all - t0)
        d.quiet(0.05)
        hold_cpu = (cpu_ns(d.pid) - c0) / 1e9 / n
        d.hang_up()
    finally:
        d.kill()
        d.clean()
    return hold_first, hold_all, enter_all, hold_cpu, enter_cpu


LINE_RE = re.compile(r'^(?:\d+\s+)?(read|write|recvfrom|sendto|sendmsg|writev)\((\d+)<([^>]*)>.*=\s+(-?\d+)')
POLL_RE = re.compile(r'^(?:\d+\s+)?(?:poll|ppoll)\(\[(.*?)\]')

# The screens counted, each the answer to one key: (key, text that ends the answer, label).
SCREENS = [
    (b"1", b"to begin", "display-mode choice and title screen"),
    (b"\r", b"Enter your move: ", "game screen (first draw)"),
    (b"b", b"Enter Amount: $", "bet prompt"),
    (b"1", b"1", "echo of a typed digit"),
    (b"0", b"0", None),
    (b"\r", b"Current Bet: $10", "full game screen (redrawn with the bet)"),
    (b"d", b"'D' to Continue", "deal: five cards"),
    (b"1", b"HOLD  ", "card toggled HOLD"),
    (b"d", b"Enter your move: ", "draw: new cards, result, status"),
    (b"i", b"Press your favorite key to continue.", "instructions, first page"),
]
FULL_SCREEN = "full game screen (redrawn with the bet)"


def writes_per_screen(binary, line):
    fd, log = tempfile.mkstemp(prefix="zando-bench-strace-")
    os.close(fd)
    d = Door(binary, line, prefix=("strace", "-f", "-qq", "-y", "-s", "2", "-o", log,
                                   "-e", "trace=read,write,recvfrom,sendto,sendmsg,writev,poll,ppoll",
                                   "-e", "signal=none"))
    labels = []
    try:
        d.wait_for(b"pick a display mode")
        d.quiet()
        for k, expect, label in SCREENS:
            d.key(k, expect, settle=True)
            labels.append(label)
        d.hang_up()
    finally:
        d.kill()
        d.clean()
    # [writes, bytes, calls on the line] before the first key and from each key's read to the
    # next: every read, write and poll of the line (a poll that also watches other descriptors
    # counts).
    groups = [[0, 0, 0]]
    on_line = ("/dev/pts/", "socket:")
    with open(log) as f:
        for text in f:
            p = POLL_RE.match(text)
            if p:
                if any("<" + w in p.group(1) for w in on_line):
                    groups[-1][2] += 1
                continue
            m = LINE_RE.match(text)
            if not m:
                continue
            call, path, result = m.group(1), m.group(3), int(m.group(4))
            if not path.startswith(on_line):
                continue
            if call in ("read", "recvfrom"):
                if result > 0:
                    groups.append([0, 0, 0])
                groups[-1][2] += 1
            else:
                groups[-1][2] += 1
                if result > 0:
                    groups[-1][0] += 1
                    groups[-1][1] += result
    os.unlink(log)
    out = [("display-mode menu (start-up)", groups[0])]
    if len(groups) - 1 != len(labels):
        print("  (the door read the keys in %d reads for %d keys; counts may be merged)"
              % (len(groups) - 1, len(labels)))
    for label, g in zip(labels, groups[1:]):
        if label:
            out.append((label, g))
    return out


def ms(x):
    return "%.3f ms" % (x * 1000) if x < 0.01 else "%.2f ms" % (x * 1000)


def us(x):
    return "%.0f us" % (x * 1e6)


def dist(xs):
    return "median %s  p99 %s  max %s" % (ms(statistics.median(xs)), ms(percentile(xs, 99)),
                                          ms(max(xs)))


def one_repeat(binary, keys):
    """Every figure of one repeat, by line: name -> seconds (or count)."""
    figures = {}
    for line in ("pty", "socket"):
        f = figures[line] = {}
        first, hang, cpu = startup(binary, line)
        f["startup_first_byte_median"] = statistics.median(first)
        f["startup_first_byte_p99"] = percentile(first, 99)
        f["startup_cpu_median"] = statistics.median(cpu)
        f["hangup_to_exit_median"] = statistics.median(hang)
        f["hangup_to_exit_max"] = max(hang)
        hold_first, hold_all, enter_all, hold_cpu, enter_cpu = keystrokes(binary, line, keys)
        for name, xs in (("hold_first", hold_first), ("hold_all", hold_all),
                         ("enter_all", enter_all)):
            f[name + "_median"] = statistics.median(xs)
            f[name + "_p99"] = percentile(xs, 99)
            f[name + "_max"] = max(xs)
        f["hold_cpu_per_key"] = hold_cpu
        f["enter_cpu_per_key"] = enter_cpu
        f["screens"] = {label: g for label, g in writes_per_screen(binary, line)}
        print("  %-6s start-up %s (CPU %s); hold toggle %s; refused amount %s"
              % (line, ms(f["startup_first_byte_median"]), ms(f["startup_cpu_median"]),
                 dist(hold_all), dist(enter_all)), flush=True)
    return figures


def spread(values, fmt):
    values = sorted(values)
    mid = statistics.median(values)
    if len(values) == 1:
        return fmt(mid)
    return "%s  [%s .. %s]" % (fmt(mid), fmt(values[0]), fmt(values[-1]))


def report(repeats, keys):
    n = len(repeats)
    print("\nmedians of %d repeat%s [lowest .. highest repeat]; %d keystrokes of each kind a repeat"
          % (n, "" if n == 1 else "s", keys))
    rows = [
        ("start-up to first byte (median of 20 starts)", "startup_first_byte_median", ms),
        ("start-up: the door's CPU until it waits at the menu", "startup_cpu_median", ms),
        ("hang-up to exit (median of 20 calls)", "hangup_to_exit_median", ms),
        ("hang-up to exit (slowest of 20 calls)", "hangup_to_exit_max", ms),
        ("key to first byte, hold toggle: median", "hold_first_median", ms),
        ("key to first byte, hold toggle: p99", "hold_first_p99", ms),
        ("key to whole answer, hold toggle: median", "hold_all_median", ms),
        ("key to whole answer, hold toggle: p99", "hold_all_p99", ms),
        ("key to whole answer, hold toggle: max", "hold_all_max", ms),
        ("key to whole answer, amount refused: median", "enter_all_median", ms),
        ("key to whole answer, amount refused: p99", "enter_all_p99", ms),
        ("key to whole answer, amount refused: max", "enter_all_max", ms),
        ("door CPU per key, hold toggle", "hold_cpu_per_key", us),
        ("door CPU per key, amount refused", "enter_cpu_per_key", us),
    ]
    for line in ("pty", "socket"):
        print("\n== %s ==" % ("pty as standard I/O" if line == "pty"
                              else "inherited socket (--socket=%d)" % SOCKET_FD))
        for label, key, fmt in rows:
            print("  %-52s %s" % (label, spread([r[line][key] for r in repeats], fmt)))
        print("  write calls and bytes per screen (under strace; median of the repeats):")
        for label in repeats[0][line]["screens"]:
            writes = statistics.median(r[line]["screens"][label][0] for r in repeats)
            nbytes = [r[line]["screens"][label][1] for r in repeats]
            shown = "%5d bytes" % statistics.median(nbytes)
            if min(nbytes) != max(nbytes):
                shown += " [%d .. %d]" % (min(nbytes), max(nbytes))
            calls = statistics.median(r[line]["screens"][label][2] for r in repeats)
            print("    %-46s %4g write%s %s, %g calls on the line" % (
                label, writes, " " if writes == 1 else "s", shown, calls))
    most = max(max(r[line]["screens"][label][0] for r in repeats)
               for line in ("pty", "socket") for label in repeats[0][line]["screens"])
    print("\ntarget: every answer to a key leaves in one write (the screens above, both lines):"
          " at most %d, %s" % (most, "met" if most <= 1 else "NOT MET"))


def split_args(argv):
    """The plain arguments, and the file named by --json FILE or --json=FILE (or None)."""
    out = None
    args = []
    it = iter(argv[1:])
    for a in it:
        if a.startswith("--json="):
            out = a.split("=", 1)[1]
        elif a == "--json":
            out = next(it, None)
        else:
            args.append(a)
    return args, out


def main(argv):
    args, out = split_args(argv)
    if not args:
        print(__doc__)
        return 2
    binary = os.path.abspath(args[0])
    keys = int(args[1]) if len(args) > 1 else 200
    n = int(args[2]) if len(args) > 2 else 1
    print("Zando Door caller's line: %s, %d CPUs, load average %s"
          % (binary, os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3])))
    repeats = []
    for i in range(n):
        print("repeat %d:" % (i + 1), flush=True)
        repeats.append(one_repeat(binary, keys))
    report(repeats, keys)
    if out:
        with open(out, "w") as f:
            json.dump({"keys": keys, "repeats": repeats}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
