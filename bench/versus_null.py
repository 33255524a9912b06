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
    sorting unwind tables for it (the cost a plain -static link brings) are shown apart;
  - key to the whole answer over a real TCP connection on loopback, handed to the door as a
    BBS hands over a caller's connection (descriptor 5, --socket=5), the caller's stack left to
    delay its ACKs as an Internet caller's does: the time from the caller's write of a key to
    the last byte of the door's answer (the bet prompt, the full game screen redrawn after the
    amount, the deal, a card held, the draw), beside two yardsticks for the same keys: the null
    door's echo, and the null door answering each key with as many bytes as the door's answer
    to it in the call just made (one write each). Each key is typed a think time (--think, 20 ms
    unless told) after the whole answer to the one before it arrived, for the door and the null
    door alike: no caller types sooner (a person's quickest key after a new screen comes some
    100 ms later, an Internet caller's a round trip later still), and both programs are asleep
    when the key comes, as they are for a real caller's keys.
The two programs are started turn about, STARTS times each per line and repeat, so both meet
the same load; for the TCP answers each repeat makes TCP_CALLS calls of the door, each followed
by a call of the null door echoing and one answering with the door's sizes, each call playing
DEALS deals (a day holds 10). null_door.c is built with the system's C compiler (cc, or $CC)
at -O2.

Usage: versus_null.py BINARY [STARTS] [REPEATS] [--json FILE] [--tcp-only]
                     [--tcp-calls=N] [--deals=N] [--think=MS]
       (defaults: 20 starts, 1 repeat, 12 TCP calls of each program a repeat, 9 deals a call,
       20 ms between an answer and the next key)
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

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


# The keys of one deal over TCP: (keys, the bytes that end the whole answer, label). The labels
# None are keys typed on the way (the digits of the amount, each echoed) and not reported apart.
DEAL = [
    (b"b", b"Enter Amount: $", "bet prompt"),
    (b"1", b"1", None),
    (b"0", b"0", None),
    (b"\r", line.PROMPT_END, "full game screen"),
    (b"d", b"\x1b[9;51HTHROW ", "deal"),
    (b"1", b"HOLD  ", "card held"),
    (b"d", line.DRAW_END, "draw (the deal saved)"),
]
TCP_LABELS = [label for _, _, label in DEAL if label]


def tcp_call(binary, deals, null, sizes=None, think=0.02):
    """One call over TCP: ({label: [seconds from the key's write to the answer's last byte]},
    [the size of each answer]). The door plays `deals` deals. The null door is sent the same
    keys: without `sizes` each is timed to its echo (under "echo"); with them (the door's answer
    sizes of a call, which the null door is told through NULL_DOOR_ANSWERS) to an answer of the
    same size as the door's to that key (under "same size: " and the label)."""
    env = None
    if sizes is not None:
        fd, env = tempfile.mkstemp(prefix="zando-bench-answers-")
        with os.fdopen(fd, "w") as f:
            f.write("".join("%d\n" % n for n in sizes))
        os.environ["NULL_DOOR_ANSWERS"] = env
    try:
        d = line.Door(binary, "tcp")
    finally:
        os.environ.pop("NULL_DOOR_ANSWERS", None)
    got = {label: [] for label in TCP_LABELS}
    got["echo"] = []
    got.update({"same size: " + label: [] for label in TCP_LABELS})
    answered = []
    try:
        d.wait_for(b"pick a display mode")
        if not null:
            d.key(b"1", b"to begin")
            d.key(b"\r", line.PROMPT_END)
        d.quiet(0.05)
        n = 0
        for _ in range(deals):
            for k, end, label in DEAL:
                time.sleep(think)
                mark = len(d.got)
                t0 = line.now()
                os.write(d.fd, k)
                if null and sizes is not None:
                    size = sizes[n]
                    while len(d.got) - mark < size:
                        if not d.read(10.0):
                            raise RuntimeError("the null door sent %d of %d bytes"
                                               % (len(d.got) - mark, size))
                else:
                    d.wait_for(k if null else end, mark)
                # Until the read that brought the answer's last bytes, not until this script
                # has found them in what it has.
                took = d.t_last - t0
                n += 1
                answered.append(len(d.got) - mark)
                if null and sizes is None:
                    got["echo"].append(took)
                elif label:
                    got[("same size: " if null else "") + label].append(took)
        d.hang_up()
    finally:
        d.kill()
        d.clean()
        if env:
            os.unlink(env)
    return got, answered


def tcp_answers(door, null, calls, deals, think):
    """The door's answers over TCP, `calls` calls, each followed by a call of the null door
    echoing and one of the null door answering as many bytes as the door did."""
    got = {}
    for _ in range(calls):
        door_got, sizes = tcp_call(door, deals, False, think=think)
        echo_got, _ = tcp_call(null, deals, True, think=think)
        sized_got, _ = tcp_call(null, deals, True, sizes, think=think)
        for part in (door_got, echo_got, sized_got):
            for label, xs in part.items():
                got.setdefault(label, []).extend(xs)
    return got


def ratio(a, b):
    return a / b if b else float("inf")


def ms(x):
    return "%.2f ms" % (x * 1000)


def ms3(x):
    return "%.3f ms" % (x * 1000)


def spread(xs, fmt):
    xs = sorted(xs)
    mid = statistics.median(xs)
    return fmt(mid) if len(xs) == 1 else "%s [%s .. %s]" % (fmt(mid), fmt(xs[0]), fmt(xs[-1]))


def main(argv):
    args, out = line.split_args(argv)
    if not args:
        print(__doc__)
        return 2
    tcp_only = "--tcp-only" in args
    options = dict(a[2:].split("=", 1) for a in args if a.startswith("--") and "=" in a)
    args = [a for a in args if not a.startswith("--")]
    door = os.path.abspath(args[0])
    starts = int(args[1]) if len(args) > 1 else 20
    repeats = int(args[2]) if len(args) > 2 else 1
    calls = int(options.get("tcp-calls", 12))
    deals = int(options.get("deals", 9))
    think = float(options.get("think", 20)) / 1000
    work = tempfile.mkdtemp(prefix="zando-bench-null-")
    try:
        null = build_null_door(work)
        tcp = [tcp_answers(door, null, calls, deals, think) for _ in range(repeats)]
        if tcp_only:
            return report_tcp(tcp, calls, deals, out)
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
    print()
    return report_tcp(tcp, calls, deals, out, figures)


def report_tcp(tcp, calls, deals, out, figures=None):
    """Prints the answers over TCP and their targets; writes the JSON file when asked."""
    figures = figures if figures is not None else {}
    repeats = len(tcp)
    print("key to the whole answer over TCP on loopback (the caller's ACKs delayed), %d calls of"
          " the door a repeat, each followed by a call of the null door echoing and one of the"
          " null door answering each key with as many bytes as the door did (one write); %d"
          " deals a call; median of each repeat's keys, median of %d repeat%s [lowest .. highest]"
          % (calls, deals, repeats, "" if repeats == 1 else "s"))
    print("  %-24s %-30s %-30s %-18s %-30s %s" % ("", "median", "99th percentile",
                                                  "against the echo", "null door, same bytes",
                                                  "against the same bytes"))
    echo = [statistics.median(r["echo"]) for r in tcp]
    figures["tcp"] = {}
    worst_echo = worst_same = 0.0
    for label in TCP_LABELS + ["echo"]:
        med = [statistics.median(r[label]) for r in tcp]
        p99 = [line.percentile(r[label], 99) for r in tcp]
        q = [ratio(m, e) for m, e in zip(med, echo)]
        entry = {"median": med, "p99": p99, "ratio": q, "slowest": [max(r[label]) for r in tcp]}
        if label == "echo":
            print("  %-24s %-30s %-30s" % ("null door: echo", spread(med, ms3), spread(p99, ms3)))
        else:
            same = [statistics.median(r["same size: " + label]) for r in tcp]
            q_same = [ratio(m, n) for m, n in zip(med, same)]
            entry.update({"same_size_median": same, "same_size_ratio": q_same})
            print("  %-24s %-30s %-30s %-18s %-30s %s"
                  % ("door: " + label, spread(med, ms3), spread(p99, ms3),
                     spread(q, lambda x: "%.2f" % x), spread(same, ms3),
                     spread(q_same, lambda x: "%.2f" % x)))
            worst_echo = max(worst_echo, statistics.median(q))
            worst_same = max(worst_same, statistics.median(q_same))
        figures["tcp"][label] = entry
    for what, worst in (("the null C door's echo", worst_echo),
                        ("the null C door answering as many bytes", worst_same)):
        print("target: key to the whole answer over TCP (delayed ACKs in play), every screen of"
              " a deal within %.1fx %s: slowest %.2f, %s"
              % (TARGET_RATIO, what, worst, "met" if worst <= TARGET_RATIO else "NOT MET"))
    if out:
        with open(out, "w") as fh:
            json.dump(figures, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
