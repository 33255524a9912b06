#!/usr/bin/env python3
"""Soak of the start of a call: the caller's record must never change unless a deal was settled.

Every run starts the real door on a pty for one returning caller who has $5,000, a best of
$9,000 and 9 of today's 10 deals used, answers the display-mode menu, presses a key at the title
screen and then, after a random delay, ends the call:
  - "hang-up" runs: SIGHUP or SIGTERM as a BBS sends them, or the pty closed (the caller gone),
    one of the three at random, 0-30 ms after the key (seven in ten within the first 3 ms):
    while the record is read and the greeting drawn, while it waits for ENTER;
  - "kill" runs: SIGKILL at the same random moments (a node killed outright).
No deal is ever made, so players.dat must keep every byte it had; a run that finds the file
changed, short or missing, or a door that did not end (or ended with a code other than 0 after a
hang-up), counts as a failure. Shown: runs, failures, records changed, and the spread of the
delays used.

Usage: soak.py BINARY [HANGUP_RUNS] [KILL_RUNS] [--seed N]   (defaults: 500 and 500)
"""
import os
import random
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line  # noqa: E402

NAME = b"BENCH CALLER"
RECORD = 271


def players_file():
    """players.dat with the caller dated today: $5,000, best $9,000, 9 turns used."""
    t = time.localtime()
    rec = bytes([len(NAME)]) + NAME + bytes(255 - len(NAME))
    rec += struct.pack("<iiBHHH", 9000, 5000, 9, t.tm_year, t.tm_mon, t.tm_mday)
    free = bytes([6]) + b"nobody" + bytes(249) + struct.pack("<iiBHHH", 0, 0, 0, 0, 0, 0)
    return rec + free * 49


def one_run(binary, kind, rng, original):
    """One call ended at a random moment; returns (failure text or None, delay in ms)."""
    d = line.Door(binary, "pty")
    path = os.path.join(d.node, "players.dat")
    with open(path, "wb") as f:
        f.write(original)
    # Most moments fall in the first 3 ms, where the greeting is drawn; the rest up to 30 ms.
    delay = rng.uniform(0.0, 0.003) if rng.random() < 0.7 else rng.uniform(0.003, 0.030)
    how = "SIGKILL" if kind == "kill" else rng.choice(["SIGHUP", "SIGTERM", "close"])
    try:
        d.wait_for(b"pick a display mode", timeout=30.0)
        d.key(b"1", b"to begin")
        os.write(d.fd, b"\r")
        end = line.now() + delay
        while line.now() < end:
            d.read(end - line.now())
        if how == "close":
            _, status = d.hang_up()
        else:
            os.kill(d.pid, getattr(signal, how))
            deadline = line.now() + 30.0
            while line.now() < deadline:
                pid, status = os.waitpid(d.pid, os.WNOHANG)
                if pid:
                    d.status = status
                    break
                d.read(0.01)
            else:
                return "%s: the door did not end" % how, delay * 1000
        status = d.status
        if how != "SIGKILL" and not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
            return "%s: ended with status %#x" % (how, status), delay * 1000
        with open(path, "rb") as f:
            after = f.read()
        if after != original:
            return "%s after %.1f ms: players.dat changed (%d bytes)" % (
                how, delay * 1000, len(after)), delay * 1000
        return None, delay * 1000
    finally:
        d.kill()
        d.clean()


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    seed = 1
    for a in argv[1:]:
        if a.startswith("--seed="):
            seed = int(a.split("=", 1)[1])
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(args[0])
    runs = {"hang-up": int(args[1]) if len(args) > 1 else 500,
            "kill": int(args[2]) if len(args) > 2 else 500}
    rng = random.Random(seed)
    original = players_file()
    total_failures = 0
    print("Soak of the start of a call, %s, seed %d" % (binary, seed))
    for kind, count in runs.items():
        failures = []
        delays = []
        started = time.time()
        for _ in range(count):
            failure, delay = one_run(binary, kind, rng, original)
            delays.append(delay)
            if failure:
                failures.append(failure)
        total_failures += len(failures)
        changed = sum(1 for f in failures if "changed" in f)
        print("%-8s %5d runs in %5.0f s: %d failures, %d records changed without a settled "
              "deal (delays %.1f-%.1f ms)" % (kind, count, time.time() - started, len(failures),
                                               changed, min(delays or [0]), max(delays or [0])))
        for f in failures[:10]:
            print("    " + f)
    return 1 if total_failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
