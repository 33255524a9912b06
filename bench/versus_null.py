#!/usr/bin/env python3
"""The door's start-up set beside a null C door (null_door.c: sends the same first screen, waits
for keys, ends at the hang-up), in the same run, so that the figures are ratios that hold on a
loaded machine:
  - fork to first byte over a pty (the door's standard I/O) and over an inherited socket;
  - the CPU time from the fork to the first screen (the first field of /proc/PID/schedstat,
    50 ms after the screen arrived, when both wait for a key);
  - peak resident memory (VmHWM) at the first screen;
  - instructions (callgrind) of a whole call: start, first screen, hang-up, exit. For the door
    this includes the exception that carries every exit to main; the instructions libgcc spends
    sorting unwind tables for it (the cost a plain -static link brings) are shown apart.
The two programs are started turn about, STARTS times each per line and repeat, so both meet
the same load. null_door.c is built with the system's C compiler (cc, or $CC) at -O2.

Usage: versus_null.py BINARY [STARTS] [REPEATS] [--json FILE]   (defaults: 20 starts, 1 repeat)
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET_RATIO = 1.5
# libgcc's sorting of the unwind tables, done at the first throw when the program registered
# them at start (a plain -static link) rather than letting the unwinder find PT_GNU_EH_FRAME:
# counted as the inclusive cost of search_object, the search of registered tables that sorts
# them first (a program that registers none never calls it).
SORT_FUNCTION = "search_object"


def build_null_door(work):
    exe = os.path.join(work, "null_door")
    cc = os.environ.get("CC", "cc")
    subprocess.run([cc, "-O2", "-o", exe, os.path.join(HERE, "null_door.c")], check=True)
    return exe


def one_start(binary, kind):
    d = line.Door(binary, kind)
    try:
        d.wait_for(b"pick a display mode")
        first = d.t_first - d.t_start
        d.quiet(0.05)  # both now wait for a key
        cpu = line.cpu_ns(d.pid) / 1e9
        hwm = line.proc_status(d.pid, "VmHWM")
        d.hang_up()
        return first, cpu, hwm
    finally:
        d.kill()
        d.clean()


def callgrind_call(binary):
    """Instructions of a whole call under callgrind, and those spent sorting unwind tables."""
    fd, out = tempfile.mkstemp(prefix="zando-bench-callgrind-")
    os.close(fd)
    d = line.Door(binary, "socket",
                  prefix=("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out))
    try:
        d.wait_for(b"pick a display mode", timeout=120.0)
        d.quiet(0.2)
        d.hang_up()
        return callgrind_totals(out)
    finally:
        d.kill()
        d.clean()
        os.unlink(out)


def callgrind_totals(path):
    """The total instructions of a callgrind output file and the inclusive cost of the sort."""
    total = None
    with open(path) as f:
        for text in f:
            m = re.match(r"(?:summary|totals):\s+(\d+)", text)
            if m:
                total = int(m.group(1))
    if total is None:
        raise RuntimeError("no totals in the callgrind output")
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                               check=True, capture_output=True, text=True).stdout
    sort = 0
    for text in annotated.splitlines():
        m = re.match(r"\s*([\d,]+)\s.*:%s[ \[]" % SORT_FUNCTION, text)
        if m:
            sort = max(sort, int(m.group(1).replace(",", "")))
    return total, sort


def ratio(a, b):
    return a / b if b else float("inf")


def ms(x):
    return "%.2f ms" % (x * 1000)


def spread(xs, fmt):
    xs = sorted(xs)
    mid = statistics.median(xs)
    return fmt(mid) if len(xs) == 1 else "%s [%s .. %s]" % (fmt(mid), fmt(xs[0]), fmt(xs[-1]))


def main(argv):
    args, out = line.split_args(argv)
    if not args:
        print(__doc__)
        return 2
    door = os.path.abspath(args[0])
    starts = int(args[1]) if len(args) > 1 else 20
    repeats = int(args[2]) if len(args) > 2 else 1
    work = tempfile.mkdtemp(prefix="zando-bench-null-")
    try:
        null = build_null_door(work)
        # Per repeat and line: the medians of the starts of each program.
        runs = []
        for _ in range(repeats):
            run = {}
            for kind in ("pty", "socket"):
                got = {"door": [], "null": []}
                for _ in range(starts):
                    got["door"].append(one_start(door, kind))
                    got["null"].append(one_start(null, kind))
                run[kind] = {who: {"first": statistics.median(x[0] for x in xs),
                                   "cpu": statistics.median(x[1] for x in xs),
                                   "hwm": statistics.median(x[2] for x in xs)}
                             for who, xs in got.items()}
            runs.append(run)
        door_ir, door_sort = callgrind_call(door)
        null_ir, _ = callgrind_call(null)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("the door beside a null C door (%s), %d starts of each per line, median of %d repeat%s"
          " [lowest .. highest]" % (os.path.basename(null), starts, repeats,
                                    "" if repeats == 1 else "s"))
    print("  %-40s %-26s %-26s %s" % ("", "door", "null C door", "ratio"))
    figures = {}
    rows = [("fork to first byte, %s", "first", ms), ("CPU, fork to first screen, %s", "cpu", ms),
            ("peak memory at the first screen, %s", "hwm", lambda k: "%d kB" % k)]
    for label, key, fmt in rows:
        for kind in ("pty", "socket"):
            d = [r[kind]["door"][key] for r in runs]
            n = [r[kind]["null"][key] for r in runs]
            q = [ratio(r[kind]["door"][key], r[kind]["null"][key]) for r in runs]
            figures["%s_%s" % (key, kind)] = {"door": d, "null": n, "ratio": q}
            print("  %-40s %-26s %-26s %s" % (label % kind, spread(d, fmt), spread(n, fmt),
                                              spread(q, lambda x: "%.2f" % x)))
    figures["instructions"] = {"door": door_ir, "null": null_ir, "ratio": ratio(door_ir, null_ir),
                               "door_unwind_sort": door_sort}
    print("  %-40s %-26s %-26s %.2f" % ("instructions, whole call (callgrind)", "{:,}".format(door_ir),
                                        "{:,}".format(null_ir), ratio(door_ir, null_ir)))
    print("  %-40s %s" % ("of them sorting unwind tables at exit", "{:,}".format(door_sort)))
    print()
    ok = True
    for label, key in (("CPU from exec to the first screen", "cpu"),):
        for kind in ("pty", "socket"):
            q = statistics.median(figures["%s_%s" % (key, kind)]["ratio"])
            met = q <= TARGET_RATIO
            ok = ok and met
            print("target: %s, %s, within %.1fx the null C door: %.2f, %s"
                  % (label, kind, TARGET_RATIO, q, "met" if met else "NOT MET"))
    for kind in ("pty", "socket"):
        q = statistics.median(figures["first_%s" % kind]["ratio"])
        met = q <= TARGET_RATIO
        ok = ok and met
        print("target: fork to first byte, %s, within %.1fx the null C door: %.2f, %s"
              % (kind, TARGET_RATIO, q, "met" if met else "NOT MET"))
    print("target: no unwind-table sort at exit: %s" % ("met" if door_sort == 0 else "NOT MET"))
    if out:
        with open(out, "w") as fh:
            json.dump(figures, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
