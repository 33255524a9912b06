#!/usr/bin/env python3
"""Peak memory of the real door over a whole call: the kernel's high-water mark of the resident
set (VmHWM in /proc/PID/status), read at the last screen of the call, after the instructions,
a deal with a double, the end of the game and the hall of fame; also what is resident then,
split into the door's own memory (RssAnon: heap, stack, data) and shared library pages
(RssFile). Three calls: local play under tmux (the operator's console painted by curses), and a
remote caller on a pty as standard I/O and on an inherited socket.

(ru_maxrss from wait4 is not used: for a child forked from this script it also holds the
script's own size from before the exec.)

Usage: memory.py BINARY [REPEATS] [--json FILE]   (default: 3 repeats)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIELDS = ("VmHWM", "VmRSS", "RssAnon", "RssFile")


def memory_of(pid):
    return {f: line.proc_status(pid, f) for f in FIELDS}


def remote_call(binary, kind):
    d = line.Door(binary, kind)
    try:
        line.reach_prompt(d)
        # The instructions: display file pages until the game screen is back.
        d.key(b"i", b"Press your favorite key to continue.")
        for _ in range(20):
            mark = len(d.got)
            os.write(d.fd, b"\r")
            d.quiet(0.1)
            if b"Enter your move: " in d.got[mark:]:
                break
        d.key(b"b", b"Enter Amount: $")
        d.key(b"10\r", b"Current Bet: $10")
        d.key(b"*", b"Current Bet: $20")
        d.key(b"d", b"'D' to Continue")
        d.key(b"1", b"HOLD  ")
        d.key(b"2", b"HOLD  ")
        d.key(b"d", b"Enter your move: ")
        d.key(b"q", b"Do you really want to quit? [Y/N]")
        d.key(b"y", b"Press your favorite key to see the Hall of Fame.")
        d.key(b"\r", b"Press your favorite key to return to")
        d.quiet(0.05)
        mem = memory_of(d.pid)
        d.key(b"\r", b"Returning to")
        d.reap()
        return mem
    finally:
        d.kill()
        d.clean()


class Tmux:
    """The door in local play, in a detached 80x25 tmux pane of a private tmux server."""

    def __init__(self, binary):
        self.dir = tempfile.mkdtemp(prefix="zando-bench-local-")
        shutil.copy(binary, os.path.join(self.dir, "zando"))
        for name in ("ZANDO.CFG", "zando.INS"):
            src = os.path.join(HERE, "..", "dist", name)
            if os.path.exists(src):
                shutil.copy(src, self.dir)
        self.server = "zbench-mem-%d" % os.getpid()
        self.tmux("new-session", "-d", "-x", "80", "-y", "25",
                  "cd '%s' && exec ./zando" % self.dir)
        self.pid = int(self.tmux("list-panes", "-F", "#{pane_pid}").split()[0])

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.server] + list(args), check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, text, timeout=10.0):
        end = time.monotonic() + timeout
        while text not in self.screen():
            if time.monotonic() > end:
                raise RuntimeError("no %r on the local screen:\n%s" % (text, self.screen()))
            time.sleep(0.05)

    def keys(self, keys, expect):
        self.tmux("send-keys", *keys)
        self.wait_for(expect)

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], capture_output=True)
        # The hung-up door still saves on its way out: let it finish before its files go.
        end = time.monotonic() + 5.0
        while os.path.exists("/proc/%d" % self.pid) and time.monotonic() < end:
            time.sleep(0.02)
        shutil.rmtree(self.dir, ignore_errors=True)


def local_call(binary):
    t = Tmux(binary)
    try:
        t.wait_for("pick a display mode")
        t.keys(["1"], "to begin")
        t.tmux("send-keys", "Enter")
        # Local play asks the operator's name first.
        time.sleep(0.5)
        t.keys(["Bench", "Enter"], "Enter your move")
        t.keys(["i"], "Press your favorite key to continue")
        for _ in range(20):
            t.tmux("send-keys", "Enter")
            time.sleep(0.3)
            screen = t.screen()
            if "Enter your move" in screen and "Press your favorite key" not in screen:
                break
        t.keys(["b"], "Enter Amount")
        t.keys(["10", "Enter"], "Current Bet: $10")
        t.keys(["*"], "Current Bet: $20")
        t.keys(["d"], "'D' to Continue")
        t.keys(["1"], "HOLD")
        t.tmux("send-keys", "2")
        time.sleep(0.2)
        t.keys(["d"], "Enter your move")
        t.keys(["q"], "Do you really want to quit")
        t.keys(["y"], "see the Hall of Fame")
        t.keys(["Enter"], "to return to")
        time.sleep(0.1)
        return memory_of(t.pid)
    finally:
        t.close()


def kb(x):
    return "%d kB" % x


def main(argv):
    args, out = line.split_args(argv)
    if not args:
        print(__doc__)
        return 2
    binary = os.path.abspath(args[0])
    repeats = int(args[1]) if len(args) > 1 else 3
    calls = {"local play under tmux": lambda: local_call(binary),
             "remote, pty as standard I/O": lambda: remote_call(binary, "pty"),
             "remote, inherited socket": lambda: remote_call(binary, "socket")}
    results = {name: [] for name in calls}
    for r in range(repeats):
        for name, call in calls.items():
            results[name].append(call())
    print("memory at the end of a whole call, median of %d calls [lowest .. highest]" % repeats)
    for name, runs in results.items():
        parts = []
        for f in FIELDS:
            xs = sorted(m[f] for m in runs)
            parts.append("%s %s" % (f, kb(statistics.median(xs)) if xs[0] == xs[-1] else
                                    "%s [%d .. %d]" % (kb(statistics.median(xs)), xs[0], xs[-1])))
        print("  %-30s %s" % (name, "  ".join(parts)))
    # The target for a remote call: a peak of at most 2.0 MB (2,048 kB), highest median of the two.
    remote = max(statistics.median(m["VmHWM"] for m in runs)
                 for name, runs in results.items() if name.startswith("remote"))
    print("target: peak memory of a remote call at most 2,048 kB (2.0 MB): %s, %s"
          % (kb(remote), "met" if remote <= 2048 else "NOT MET"))
    if out:
        with open(out, "w") as fh:
            json.dump(results, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
