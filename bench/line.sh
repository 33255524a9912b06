#!/bin/sh
# Measures the caller's line of the real binary, over a pty as standard I/O and over an
# inherited socket, as a BBS runs the door:
#   - start-up to first byte: from the fork of the door to the first byte of the display-mode
#     menu reaching the caller;
#   - keystroke to response: from the caller's write of a key to the first byte of the door's
#     answer, and to the whole answer (a card toggled HOLD/THROW in the hold phase; an empty
#     amount refused at the bet prompt);
#   - write calls per screen: the door run under strace, its write()/send() calls on the line
#     counted between one key read from the caller and the next;
#   - hang-up to exit: from closing the caller's side to the end of the process.
# Usage: bench/line.sh [runs] [path to zando]   (defaults: 200 keystrokes, build/zando)
# Needs python3 (standard library only) and strace (scripts/install-deps.sh does not install
# it: apt-get install strace).
set -e
runs=${1:-200}
bin=$(readlink -f "${2:-build/zando}")
[ -x "$bin" ] || { echo "no door binary at $bin (cmake --preset release && cmake --build --preset release)"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed"; exit 1; }
command -v strace >/dev/null || { echo "strace is needed: apt-get install strace"; exit 1; }
exec python3 - "$bin" "$runs" <<'PYTHON'
import os, re, select, shutil, signal, socket, statistics, sys, tempfile, termios, time, fcntl

BIN, RUNS = sys.argv[1], int(sys.argv[2])
SOCKET_FD = 5

DOOR_SYS = "\n".join(["COM1:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", "BENCH CALLER",
    "SPRINGFIELD, IL", "555-555-0100", "555-555-0100", "", "50", "12", "03/13/93", "3600", "60",
    "GR", "24", "Y", "", "1", "12/31/99", "7", "Z", "0", "0", "0", "999999", "01/01/70",
    "/sbbs/data/", "/sbbs/data/", "SYSOP", "BENCH", "00:00", "Y", "N", "Y", "7", "0", "03/13/93",
    "09:05", "08:00", "32767", "0", "0", "0", "TEST ACCOUNT", "0", "0"]) + "\n"

def now():
    return time.perf_counter()

class Door:
    """The door in a scratch game directory, started on a pty or with a socket."""
    def __init__(self, line, prefix=()):
        self.line = line
        self.dir = tempfile.mkdtemp(prefix="zando-bench-")
        self.node = os.path.join(self.dir, "node")
        os.mkdir(self.node)
        shutil.copy(BIN, os.path.join(self.dir, "zando"))
        src = os.path.join(os.path.dirname(BIN), "..", "dist", "zando.INS")
        if os.path.exists(src):
            shutil.copy(src, self.node)
        with open(os.path.join(self.node, "DOOR.SYS"), "w") as f:
            f.write(DOOR_SYS)
        args = list(prefix) + [os.path.join(self.dir, "zando"), "/S"]
        if line == "socket":
            args.append("--socket=%d" % SOCKET_FD)
            ours, theirs = socket.socketpair()
        else:
            ours, theirs = os.openpty()
        self.t_start = now()
        pid = os.fork()
        if pid == 0:
            try:
                os.chdir(self.node)
                if line == "pty":
                    os.setsid()
                    fcntl.ioctl(theirs, termios.TIOCSCTTY, 0)
                    for fd in (0, 1, 2):
                        os.dup2(theirs, fd)
                    os.closerange(3, 65536)
                else:
                    os.setsid()
                    null = os.open("/dev/null", os.O_RDWR)
                    for fd in (0, 1, 2):
                        os.dup2(null, fd)
                    os.dup2(theirs.fileno(), SOCKET_FD)
                    os.closerange(3, SOCKET_FD)
                    os.closerange(SOCKET_FD + 1, 65536)
                os.execvp(args[0], args)
            finally:
                os._exit(127)
        self.pid = pid
        if line == "socket":
            theirs.close()
            self.fd = ours.detach()
        else:
            os.close(theirs)
            self.fd = ours
        os.set_blocking(self.fd, False)
        self.got = b""
        self.t_first = None

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except (BlockingIOError, InterruptedError):
            return True
        except OSError:
            return False
        if not data:
            return False
        if self.t_first is None:
            self.t_first = now()
        self.got += data
        return True

    def wait_for(self, text, since=0, timeout=10.0):
        end = now() + timeout
        while self.got.find(text, since) < 0:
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

    def hang_up(self):
        t = now()
        os.close(self.fd)
        _, status = os.waitpid(self.pid, 0)
        return now() - t, status

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except OSError:
            pass

    def clean(self):
        shutil.rmtree(self.dir, ignore_errors=True)

def reach_prompt(d, settle=False):
    d.wait_for(b"pick a display mode")
    d.key(b"1", b"to begin", settle)
    d.key(b"\r", b"Enter your move: ", settle)

def ms(x):
    return "%.2f ms" % (x * 1000)

def startup(line, n=20):
    first, hang = [], []
    for _ in range(n):
        d = Door(line)
        try:
            d.wait_for(b"pick a display mode")
            first.append(d.t_first - d.t_start)
            took, status = d.hang_up()
            hang.append(took)
        finally:
            d.kill()
            d.clean()
    return first, hang

def keystrokes(line, n):
    d = Door(line)
    hold_first, hold_all, enter_first, enter_all = [], [], [], []
    try:
        reach_prompt(d)
        d.key(b"b", b"Enter Amount: $")
        for _ in range(n):
            mark = len(d.got)
            t0 = now()
            os.write(d.fd, b"\r")
            d.wait_for(b"Enter Amount: $", mark)
            t1 = now()
            # Time of the first byte of the answer: the first read after the write.
            enter_all.append(t1 - t0)
        d.key(b"10\r", b"Current Bet: $10")
        d.key(b"d", b"'D' to Continue")
        d.quiet(0.05)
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
        d.hang_up()
    finally:
        d.kill()
        d.clean()
    return hold_first, hold_all, enter_all

LINE_RE = re.compile(r'^(?:\d+\s+)?(read|write|recvfrom|sendto|sendmsg|writev)\((\d+)<([^>]*)>.*=\s+(-?\d+)')

def writes_per_screen(line):
    fd, log = tempfile.mkstemp(prefix="zando-bench-strace-")
    os.close(fd)
    d = Door(line, prefix=("strace", "-f", "-qq", "-y", "-s", "0", "-o", log,
                           "-e", "trace=read,write,recvfrom,sendto,sendmsg,writev",
                           "-e", "signal=none"))
    labels = []
    try:
        d.wait_for(b"pick a display mode")
        d.quiet()
        steps = [
            (b"1", b"to begin", "display-mode choice and title screen"),
            (b"\r", b"Enter your move: ", "game screen (first draw)"),
            (b"b", b"Enter Amount: $", "bet prompt"),
            (b"1", b"1", "echo of a typed digit"),
            (b"0", b"0", None),
            (b"\r", b"Current Bet: $10", "game screen redrawn with the bet (full screen)"),
            (b"d", b"'D' to Continue", "deal: five cards"),
            (b"1", b"HOLD  ", "card toggled HOLD"),
            (b"d", b"Enter your move: ", "draw: new cards, result, status"),
            (b"i", b"Press your favorite key to continue.", "instructions, first page"),
        ]
        for k, expect, label in steps:
            d.key(k, expect, settle=True)
            labels.append(label)
        d.hang_up()
    finally:
        d.kill()
        d.clean()
    groups = [[0, 0]]  # [writes, bytes] before the first key and after each key read
    with open(log) as f:
        for text in f:
            m = LINE_RE.match(text)
            if not m:
                continue
            call, path, result = m.group(1), m.group(3), int(m.group(4))
            if not (path.startswith("/dev/pts/") or path.startswith("socket:")):
                continue
            if call in ("read", "recvfrom"):
                if result > 0:
                    groups.append([0, 0])
            elif result > 0:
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

def summary(xs):
    xs = sorted(xs)
    p90 = xs[min(len(xs) - 1, int(len(xs) * 0.9))]
    return "median %s  p90 %s  min %s  max %s" % (ms(statistics.median(xs)), ms(p90), ms(xs[0]), ms(xs[-1]))

print("Zando Door caller's line: %s, %d CPUs" % (BIN, os.cpu_count()))
for line in ("pty", "socket"):
    print("\n== %s ==" % ("pty as standard I/O" if line == "pty" else "inherited socket (--socket=%d)" % SOCKET_FD))
    first, hang = startup(line)
    print("start-up to first byte (%d starts): %s" % (len(first), summary(first)))
    print("hang-up to exit        (%d calls):  %s" % (len(hang), summary(hang)))
    hold_first, hold_all, enter_all = keystrokes(line, RUNS)
    print("keystroke to response, hold toggle, first byte (%d): %s" % (RUNS, summary(hold_first)))
    print("keystroke to response, hold toggle, whole      (%d): %s" % (RUNS, summary(hold_all)))
    print("keystroke to response, empty amount refused    (%d): %s" % (RUNS, summary(enter_all)))
    print("write calls per screen (under strace):")
    for label, (writes, nbytes) in writes_per_screen(line):
        print("  %-48s %3d write%s  %5d bytes" % (label, writes, " " if writes == 1 else "s", nbytes))
PYTHON
