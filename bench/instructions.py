#!/usr/bin/env python3
"""Instructions the door executes, counted by valgrind's callgrind: a figure that the load of a
shared machine does not change (the wall-clock figures of the other benchmarks do).
  - start-up: a call that starts, shows the display-mode menu and is hung up at once;
  - per key: the difference between two calls that differ only in N more keys, divided by N:
    a card toggled in the hold phase;
  - per deal: the same between calls of 1 and 9 deals (a day holds 10): the bet, which redraws
    the whole game screen with the pay table, the deal, the draw and the payout.
The caller is on an inherited socket. Callgrind counts every instruction of the process after
the exec, in the door and in the libraries it loads (the dynamic linker included).

The target: a whole deal in at most 500,000 instructions.

Usage: instructions.py BINARY [N] [--json FILE]   (default: 100 keys)
"""
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line  # noqa: E402

DEAL_TARGET = 500000


def counted(binary, play, timeout=120.0):
    """Instructions of one call under callgrind; play(door) drives the caller's side."""
    fd, out = tempfile.mkstemp(prefix="zando-bench-callgrind-")
    os.close(fd)
    d = line.Door(binary, "socket",
                  prefix=("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out))
    try:
        d.wait_for(b"pick a display mode", timeout=timeout)
        play(d)
        d.hang_up()
        with open(out) as f:
            for text in f:
                m = re.match(r"(?:summary|totals):\s+(\d+)", text)
                if m:
                    return int(m.group(1))
        raise RuntimeError("no totals in the callgrind output")
    finally:
        d.kill()
        d.clean()
        os.unlink(out)


def key(d, k, expect):
    mark = len(d.got)
    os.write(d.fd, k)
    d.wait_for(expect, mark, timeout=30.0)


def to_prompt(d):
    key(d, b"1", b"to begin")
    key(d, b"\r", line.PROMPT_END)


def to_hold(d):
    to_prompt(d)
    key(d, b"b", b"Enter Amount: $")
    key(d, b"10\r", line.PROMPT_END)
    key(d, b"d", b"\x1b[9;51HTHROW ")


def main(argv):
    args, out = line.split_args(argv)
    if not args:
        print(__doc__)
        return 2
    binary = os.path.abspath(args[0])
    n = int(args[1]) if len(args) > 1 else 100

    def toggles(d):
        to_hold(d)
        for i in range(n):
            key(d, b"1", b"HOLD  " if i % 2 == 0 else b"THROW ")

    def deals(count):
        def play(d):
            to_prompt(d)
            for _ in range(count):
                key(d, b"b", b"Enter Amount: $")
                key(d, b"10\r", line.PROMPT_END)
                key(d, b"d", b"\x1b[9;51HTHROW ")
                key(d, b"d", line.DRAW_END)
        return play

    figures = {
        "startup": counted(binary, lambda d: d.quiet(0.2)),
        "hold": counted(binary, to_hold),
        "hold_n": counted(binary, toggles),
        "deal_1": counted(binary, deals(1)),
        "deal_9": counted(binary, deals(9)),
    }
    per_toggle = (figures["hold_n"] - figures["hold"]) / n
    per_deal = (figures["deal_9"] - figures["deal_1"]) / 8
    figures["per_toggle"] = per_toggle
    figures["per_deal"] = per_deal
    print("instructions (callgrind Ir), caller on a socket:")
    print("  %-58s %12s" % ("a call that starts, shows the menu and is hung up",
                            "{:,}".format(figures["startup"])))
    print("  %-58s %12s" % ("a card toggled HOLD/THROW (per key, over %d keys)" % n,
                            "{:,.0f}".format(per_toggle)))
    print("  %-58s %12s" % ("a whole deal: bet (game screen redrawn), deal, draw, payout",
                            "{:,.0f}".format(per_deal)))
    print("target: a whole deal in at most {:,} instructions: {:,.0f}, {}".format(
        DEAL_TARGET, per_deal, "met" if per_deal <= DEAL_TARGET else "NOT MET"))
    if out:
        with open(out, "w") as fh:
            json.dump(figures, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
