#!/usr/bin/env python3
"""Nodes on one game directory, each saving at the same moment: the time it takes and whether
anything is lost.

Each door is its own caller ("Bench Node 01" ...) with its own DOOR32.SYS in a node directory,
its line a socket, all started at once in one fresh game directory (so players.dat, which holds
50 records, has exactly one for each). Every caller plays one deal (bet $10, deal, draw), then:
  - "quit": all are at "Do you really want to quit? [Y/N]" and all answer "y" at once; each
    door saves players.dat, shows "Press your favorite key to see the Hall of Fame.", and after
    the next key enters the hall of fame (zandohi.DAT, zandohi.TXT) under its lock;
  - "hang-up": all are in the hold phase of a second deal and all lines are closed at once;
    each door saves the caller's progress (the unfinished stake lost) on its way out.
Shown: the time from the first answer (or hang-up) to the last door done, each door's own time,
and the check of players.dat: 13,550 bytes, all 50 callers present once with the money and
turns their screens showed, and every door ended with exit code 0.

With --deals=N1,N2,... (for instance --deals=50,200,500) it runs the deal run instead, once for
each count of nodes: that many callers, each on its own node, reach the game screen, wait there
for one another, and then all play a whole day's deals (40, set in the game directory's
ZANDO.CFG with $1,000 to start) as fast as their screens come (each
key written the moment the answer to the one before has arrived, so every draw, which settles
a deal and saves it, meets the others' saves), quit and leave through the hall of fame. Deals
are counted from the callers' screens (a draw's answer ending at the next "Enter your move: "),
the rate is the deals counted over the time from the first bet to the last draw's answer, and
each draw's time from the key to its whole answer shows how long a node waited for its turn.
players.dat holds 50 records, so beyond 50 callers each new caller takes the record of the one
who played least recently, and a record changes hands while its caller still plays: the check
is then that the file is whole (13,550 bytes, no temporary file left), that no caller is in it
twice and that every caller in it has the money and the turns of its last screen. A door that
gives up (the lock not had within its bound: exit code 5) or ends early loses the deals it had
left. The target: at the largest count every deal kept, no door giving up, and the deals a
second not below the figure at the smallest count.

Beside each count of doors the deal run plays the same count of null C doors (null_door.c, which
echoes each key) through the same script's keys, three to a deal, as a yardstick of what this
machine and this script make of that many processes when the door itself costs nothing: the
rates of the doors at the largest count against the smallest are put beside the null doors'.

Usage: nodes.py BINARY [REPEATS] [NODES] [--json FILE]   (defaults: 3 repeats, 50 nodes)
       nodes.py BINARY [REPEATS] --deals=50,200,500 [--json FILE]
"""
import json
import os
import re
import select
import selectors
import shutil
import socket
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line  # noqa: E402
import versus_null  # noqa: E402

ANSI_RE = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
RECORD = 271
PLAYERS = 50


def plain(data):
    return ANSI_RE.sub(b"", data)


def phase(doors, key, expect, timeout=60.0):
    """Sends key to every door at once (None: sends nothing), then waits until each has
    answered with expect. Returns the moment the keys went out and each door's answer time."""
    marks = [len(d.got) for d in doors]
    t0 = line.now()
    if key is not None:
        for d in doors:
            os.write(d.fd, key)
    done = [None] * len(doors)
    end = t0 + timeout
    by_fd = {d.fd: i for i, d in enumerate(doors)}
    while any(x is None for x in done):
        left = end - line.now()
        if left <= 0:
            late = [doors[i] for i, x in enumerate(done) if x is None]
            raise RuntimeError("%d door(s) never showed %r; one got: %r"
                               % (len(late), expect, late[0].got[-300:]))
        waiting = [doors[i].fd for i, x in enumerate(done) if x is None]
        r, _, _ = select.select(waiting, [], [], left)
        for fd in r:
            i = by_fd[fd]
            if not doors[i].take():
                status = doors[i].reap()
                raise RuntimeError("a door ended (status %#x) before showing %r; it got: %r"
                                   % (status, expect, doors[i].got[-300:]))
            if doors[i].got.find(expect, marks[i]) >= 0:
                done[i] = line.now()
    return t0, [x - t0 for x in done]


def decode_players(data):
    """(name, money, turns) of each used record of players.dat."""
    out = []
    for i in range(len(data) // RECORD):
        rec = data[i * RECORD:(i + 1) * RECORD]
        name = rec[1:1 + rec[0]].decode("latin-1")
        _, money, turns = struct.unpack_from("<iiB", rec, 256)
        out.append((name, money, turns))
    return out


def check_players(game_dir, expected):
    """Problems found in players.dat against {name: (money, turns)}; empty when all is well."""
    problems = []
    path = os.path.join(game_dir, "players.dat")
    data = open(path, "rb").read()
    if len(data) != RECORD * PLAYERS:
        problems.append("players.dat is %d bytes, not %d" % (len(data), RECORD * PLAYERS))
    records = decode_players(data)
    for name, (money, turns) in expected.items():
        found = [r for r in records if r[0] == name]
        if len(found) != 1:
            problems.append("%s has %d records" % (name, len(found)))
        elif found[0][1:] != (money, turns):
            problems.append("%s saved with $%d and %d turns, the screen showed $%d and %d"
                            % (name, found[0][1], found[0][2], money, turns))
    strays = [n for n in os.listdir(game_dir) if n.startswith(".players.dat.")]
    if strays:
        problems.append("temporary files left: %s" % strays)
    return problems


def money_after(d, label, since):
    """The amount after label in the door's answer from since on (ANSI codes dropped)."""
    m = re.findall(re.escape(label) + rb"\$?(-?\d+)", plain(d.got[since:]))
    if not m:
        raise RuntimeError("no %r in %r" % (label, plain(d.got[since:])[-300:]))
    return int(m[-1])


def one_run(binary, mode, nodes):
    game = tempfile.mkdtemp(prefix="zando-nodes-")
    shutil.copy(binary, os.path.join(game, "zando"))
    doors = []
    figures = {}
    try:
        t_start = line.now()
        for i in range(nodes):
            doors.append(line.Door(None, "socket", game_dir=game, node="node%02d" % (i + 1),
                                   alias="Bench Node %02d" % (i + 1)))
        t0, ready = phase(doors, None, b"pick a display mode")
        figures["start_all_at_menu"] = t0 + max(ready) - t_start
        phase(doors, b"1", b"to begin")
        # Each new caller is given a record, one locked save of players.dat each.
        _, took = phase(doors, b"\r", b"Enter your move: ")
        figures["first_save_all"] = max(took)
        phase(doors, b"b", b"Enter Amount: $")
        phase(doors, b"10\r", b"Current Bet: $10")
        phase(doors, b"d", b"'D' to Continue")
        marks = [len(d.got) for d in doors]
        # The draw settles the deal, itself a save of every door at once.
        _, took = phase(doors, b"d", b"Enter your move: ")
        figures["deal_save_all"] = max(took)
        expected = {}
        for d, mark, i in zip(doors, marks, range(nodes)):
            expected["Bench Node %02d" % (i + 1)] = (money_after(d, b"You have ", mark), 1)
        if mode == "quit":
            phase(doors, b"q", b"Do you really want to quit? [Y/N]")
            marks = [len(d.got) for d in doors]
            _, took = phase(doors, b"y", b"Press your favorite key to see the Hall of Fame.")
            figures["save_all"] = max(took)
            figures["save_each_median"] = statistics.median(took)
            for d, mark, i in zip(doors, marks, range(nodes)):
                final = money_after(d, b"Your final score is ", mark)
                name = "Bench Node %02d" % (i + 1)
                if final != expected[name][0]:
                    raise RuntimeError("%s: final score %d, status showed $%d"
                                       % (name, final, expected[name][0]))
            _, took = phase(doors, b"\r", b"Press your favorite key to return to")
            figures["hof_all"] = max(took)
            figures["peak_kb"] = statistics.median(line.proc_status(d.pid, "VmHWM") for d in doors)
            t0, took = phase(doors, b"\r", b"Returning to")
            for d in doors:
                d.reap()
            figures["exit_all"] = line.now() - t0
        else:
            # A second deal: its stake is taken, then every caller hangs up in the hold phase.
            phase(doors, b"b", b"Enter Amount: $")
            phase(doors, b"10\r", b"Current Bet: $10")
            phase(doors, b"d", b"'D' to Continue")
            expected = {n: (m - 10, 2) for n, (m, _) in expected.items()}
            t0 = line.now()
            for d in doors:
                os.close(d.fd)
                d.fd = -1
            took = []
            by_pid = {d.pid: d for d in doors}
            while by_pid:  # in the order the doors end
                pid, status, usage = os.wait4(-1, 0)
                if pid in by_pid:
                    d = by_pid.pop(pid)
                    d.status, d.rusage = status, usage
                    took.append(line.now() - t0)
            figures["each_done"] = took
            gaps = [b - a for a, b in zip(took, took[1:])]
            figures["gap_median"] = statistics.median(gaps) if gaps else 0.0
            figures["save_all"] = max(took)
            figures["save_each_median"] = statistics.median(took)
        bad = [d for d in doors if not os.WIFEXITED(d.status) or os.WEXITSTATUS(d.status) != 0]
        problems = ["%d door(s) did not end with exit code 0" % len(bad)] if bad else []
        problems += check_players(game, expected)
        hof = os.path.join(game, "zandohi.DAT")
        if mode == "quit" and (not os.path.exists(hof) or os.path.getsize(hof) != 714):
            problems.append("zandohi.DAT missing or not 714 bytes")
        figures["problems"] = problems
        return figures
    finally:
        for d in doors:
            d.kill()
        shutil.rmtree(game, ignore_errors=True)


# The deal run's day: 40 deals, from $1,000 (ZANDO.CFG in its game directory), so that even 50
# nodes play long enough (a second or more) for a steady rate, and no caller runs short.
DEALS_A_DAY = 40
DEAL_RUN_CFG = "turns_per_day = %d\r\nstarting_money = 1000\r\n" % DEALS_A_DAY
PROMPT_END = line.PROMPT_END
# The keys of one deal and the bytes that end each answer (the whole answer has come). The
# stake is $5: a caller who loses every deal still has money for the last.
DEAL_STEPS = [(b"b", b"Enter Amount: $"), (b"5\r", PROMPT_END), (b"d", b"\x1b[9;51HTHROW "),
              (b"d", line.DRAW_END)]
# Quit, then a key at every "Press your favorite key" (the hall of fame's screens, which a
# caller sees only when the score qualifies) until the door ends.
ANY_KEY = b"Press your favorite key"
QUIT_STEPS = [(b"q", b"Do you really want to quit? [Y/N] "), (b"y", ANY_KEY), (b"\r", None)]


def drive(doors, scripts, timeout):
    """Plays each door's script [(key, the bytes that end its answer), ...] on its own, each key
    written the moment the answer to the one before has come. Returns, per door, the times
    (key written, answer whole) of the steps it finished; a door whose line ends before its
    script does stops there (its exit status is kept by reap). A last step (key, None) writes
    the key again at every new ANY_KEY prompt and ends with the door's end."""
    sel = selectors.DefaultSelector()
    steps = [[] for _ in doors]
    pos = [0] * len(doors)
    marks = [0] * len(doors)
    sent_at = [0.0] * len(doors)

    def send_next(i):
        key, _ = scripts[i][pos[i]]
        marks[i] = len(doors[i].got)
        sent_at[i] = line.now()
        if key:
            try:
                os.write(doors[i].fd, key)
            except OSError:  # the door has ended: its end is read next
                pass

    live = 0
    for i, d in enumerate(doors):
        if scripts[i] and d.fd >= 0 and d.status is None:
            sel.register(d.fd, selectors.EVENT_READ, i)
            send_next(i)
            live += 1
    end = line.now() + timeout
    while live:
        left = end - line.now()
        if left <= 0:
            raise RuntimeError("%d door(s) still playing after %.0f s" % (live, timeout))
        for k, _ in sel.select(left):
            i = k.data
            d = doors[i]
            _, expect = scripts[i][pos[i]]
            if not d.take():
                sel.unregister(d.fd)
                os.close(d.fd)
                d.fd = -1
                d.reap()
                live -= 1
                if expect is None:
                    steps[i].append((sent_at[i], line.now()))
                continue
            if expect is None:
                if d.got.find(ANY_KEY, marks[i]) >= 0:
                    send_next(i)
            elif line.found(d.got, expect, marks[i]):
                steps[i].append((sent_at[i], d.t_last))
                pos[i] += 1
                if pos[i] < len(scripts[i]):
                    send_next(i)
                else:
                    sel.unregister(d.fd)
                    live -= 1
    sel.close()
    return steps


def check_shared_players(game_dir, last_seen, left_early):
    """Problems in players.dat when callers outnumber its records: the file whole, no caller in
    it twice, every caller in it with the money and turns of its last screen. A caller whose
    door ended early (left_early) may be a deal ahead of its screen or behind it: its record is
    counted, not compared (its lost deals are reported apart)."""
    problems = []
    data = open(os.path.join(game_dir, "players.dat"), "rb").read()
    if len(data) != RECORD * PLAYERS:
        problems.append("players.dat is %d bytes, not %d" % (len(data), RECORD * PLAYERS))
    seen = {}
    for name, money, turns in decode_players(data):
        if name == "nobody":  # a free record
            continue
        if name not in last_seen and name not in left_early:
            problems.append("a record of %r, no caller of this run" % name)
            continue
        seen[name] = seen.get(name, 0) + 1
        if seen[name] == 2:
            problems.append("%s is in players.dat twice" % name)
        if name in last_seen and (money, turns) != last_seen[name]:
            problems.append("%s saved with $%d and %d turns, its last screen showed $%d and %d"
                            % (name, money, turns, last_seen[name][0], last_seen[name][1]))
    strays = [n for n in os.listdir(game_dir) if n.startswith(".players.dat.")]
    if strays:
        problems.append("temporary files left: %s" % strays[:5])
    return problems, len(seen)


def deal_run(binary, nodes, timeout=600.0):
    """One run of `nodes` callers each playing a day's deals at once; the figures and problems."""
    game = tempfile.mkdtemp(prefix="zando-deals-")
    shutil.copy(binary, os.path.join(game, "zando"))
    with open(os.path.join(game, "ZANDO.CFG"), "w", newline="") as cfg:
        cfg.write(DEAL_RUN_CFG)
    doors = []
    names = ["Bench Node %03d" % (i + 1) for i in range(nodes)]
    figures = {"nodes": nodes}
    try:
        for i in range(nodes):
            doors.append(line.Door(None, "socket", game_dir=game, node="node%03d" % (i + 1),
                                   alias=names[i]))
        # To the game screen (each new caller's first save), then all wait there.
        start = [(None, b"pick a display mode"), (b"1", b"to begin"), (b"\r", PROMPT_END)]
        t0 = line.now()
        reached = drive(doors, [start] * nodes, timeout)
        figures["start_all"] = line.now() - t0
        ready = [len(r) == len(start) for r in reached]
        # The day's deals, all at once.
        play = [DEAL_STEPS * DEALS_A_DAY if ok else [] for ok in ready]
        marks = [len(d.got) for d in doors]
        t0 = line.now()
        played = drive(doors, play, timeout)
        draws = [[t for j, t in enumerate(p) if j % len(DEAL_STEPS) == len(DEAL_STEPS) - 1]
                 for p in played]
        done = [len(x) for x in draws]
        last = max((x[-1][1] for x in draws if x), default=t0)
        figures["deals"] = sum(done)
        figures["deals_expected"] = nodes * DEALS_A_DAY
        figures["seconds"] = last - t0
        figures["deals_per_second"] = sum(done) / (last - t0) if last > t0 else 0.0
        waits = sorted(b - a for x in draws for a, b in x)
        figures["draw_median"] = statistics.median(waits) if waits else 0.0
        figures["draw_p99"] = line.percentile(waits, 99) if waits else 0.0
        figures["draw_max"] = waits[-1] if waits else 0.0
        # Each caller's last screen: its money and turns as the players file must keep them.
        last_seen = {}
        for i, d in enumerate(doors):
            if done[i]:
                last_seen[names[i]] = (money_after(d, b"You have ", marks[i]), done[i])
        # Quit, the hall of fame, the end.
        drive(doors, [QUIT_STEPS if done[i] == DEALS_A_DAY and doors[i].status is None else []
                      for i in range(nodes)], timeout)
        for d in doors:
            if d.fd >= 0:
                os.close(d.fd)
                d.fd = -1
            d.reap()
        codes = [os.WEXITSTATUS(d.status) if os.WIFEXITED(d.status) else -1 for d in doors]
        left_early = {names[i] for i, c in enumerate(codes) if c != 0}
        last_seen = {n: x for n, x in last_seen.items() if n not in left_early}
        figures["gave_up"] = sum(1 for c in codes if c == 5)
        figures["other_exits"] = sum(1 for c in codes if c not in (0, 5))
        problems = []
        lost = nodes * DEALS_A_DAY - sum(done)
        if lost:
            problems.append("%d of %d deals lost" % (lost, nodes * DEALS_A_DAY))
        if figures["gave_up"]:
            problems.append("%d door(s) gave up (exit code 5)" % figures["gave_up"])
        if figures["other_exits"]:
            problems.append("%d door(s) ended with another code" % figures["other_exits"])
        file_problems, kept = check_shared_players(game, last_seen, left_early)
        figures["callers_in_file"] = kept
        figures["problems"] = problems + file_problems
        return figures
    finally:
        for d in doors:
            d.kill()
        shutil.rmtree(game, ignore_errors=True)


class NullDoor:
    """The null C door on a socket, its line descriptor 5, as line.Door runs the door."""

    def __init__(self, exe):
        ours, theirs = socket.socketpair()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                if theirs.fileno() == line.SOCKET_FD:
                    os.set_inheritable(line.SOCKET_FD, True)
                else:
                    os.dup2(theirs.fileno(), line.SOCKET_FD)
                os.closerange(line.SOCKET_FD + 1, 65536)
                os.execv(exe, [exe, "--socket=%d" % line.SOCKET_FD])
            finally:
                os._exit(127)
        theirs.close()
        self.fd = ours.detach()
        os.set_blocking(self.fd, False)
        self.got = bytearray()
        self.t_first = self.t_last = None
        self.status = None

    take = line.Door.take

    def reap(self):
        if self.status is None:
            _, self.status = os.waitpid(self.pid, 0)


def null_run(exe, nodes, timeout=600.0):
    """That many null doors at once, each answering a day's deals' keys (three a deal): the
    deals a second, counted as the door's are."""
    doors = [NullDoor(exe) for _ in range(nodes)]
    try:
        drive(doors, [[(None, b"Your choice: ")]] * nodes, timeout)
        t0 = line.now()
        steps = drive(doors, [[(b"x", b"x")] * (3 * DEALS_A_DAY)] * nodes, timeout)
        last = max(s[-1][1] for s in steps if s)
        return sum(len(s) for s in steps) / 3 / (last - t0)
    finally:
        for d in doors:
            if d.fd >= 0:
                os.close(d.fd)
            d.reap()


def deals_main(binary, repeats, counts, out):
    print("callers on one game directory, each on its own node and socket, all playing a day's"
          " %d deals at once; %d run%s of each count\n"
          % (DEALS_A_DAY, repeats, "" if repeats == 1 else "s"))
    results = {n: [] for n in counts}
    work = tempfile.mkdtemp(prefix="zando-null-")
    null_exe = versus_null.build_null_door(work)
    for r in range(repeats):
        for n in counts:
            f = deal_run(binary, n)
            f["null_deals_per_second"] = null_run(null_exe, n)
            results[n].append(f)
            print("  %3d nodes, run %d: %d of %d deals in %.1f s, %.0f deals a second; a draw's"
                  " answer: median %s, p99 %s, slowest %s; %d door(s) gave up; %s; null doors:"
                  " %.0f deals a second"
                  % (n, r + 1, f["deals"], f["deals_expected"], f["seconds"],
                     f["deals_per_second"], ms(f["draw_median"]), ms(f["draw_p99"]),
                     ms(f["draw_max"]), f["gave_up"],
                     "; ".join(f["problems"]) or "nothing lost", f["null_deals_per_second"]),
                  flush=True)
    shutil.rmtree(work, ignore_errors=True)
    print("\nmedians of the runs [lowest .. highest]")
    for n in counts:
        fs = results[n]
        print("  %3d nodes: %s deals a second; deals kept %s of %d; a draw's answer median %s,"
              " p99 %s, slowest %s; doors that gave up %s"
              % (n, spread([f["deals_per_second"] for f in fs], lambda x: "%.0f" % x),
                 spread([f["deals"] for f in fs], lambda x: "%d" % x), n * DEALS_A_DAY,
                 spread([f["draw_median"] for f in fs]), spread([f["draw_p99"] for f in fs]),
                 spread([f["draw_max"] for f in fs]),
                 spread([f["gave_up"] for f in fs], lambda x: "%d" % x)))
    failed = any(f["problems"] for fs in results.values() for f in fs)
    if len(counts) > 1:
        lo, hi = min(counts), max(counts)
        rate_lo = statistics.median(f["deals_per_second"] for f in results[lo])
        rate_hi = statistics.median(f["deals_per_second"] for f in results[hi])
        kept = all(not f["problems"] for f in results[hi])
        met = kept and rate_hi >= rate_lo
        print("target: %d nodes saving at once: every deal kept, no door giving up, deals a"
              " second not below the figure at %d (%.0f against %.0f; %s): %s"
              % (hi, lo, rate_hi, rate_lo, "nothing lost" if kept else "deals lost or doors"
                 " gave up", "met" if met else "NOT MET"))
        null_lo = statistics.median(f["null_deals_per_second"] for f in results[lo])
        null_hi = statistics.median(f["null_deals_per_second"] for f in results[hi])
        print("  the rate at %d against %d: the door %.2f, the null C door %.2f (its %.0f against"
              " %.0f)" % (hi, lo, rate_hi / rate_lo if rate_lo else 0.0,
                          null_hi / null_lo if null_lo else 0.0, null_hi, null_lo))
    if out:
        with open(out, "w") as fh:
            json.dump({str(n): fs for n, fs in results.items()}, fh, indent=1)
    return 1 if failed else 0


def ms(x):
    return "%.0f ms" % (x * 1000)


def spread(xs, fmt=ms):
    xs = sorted(xs)
    if len(xs) == 1:
        return fmt(xs[0])
    return "%s  [%s .. %s]" % (fmt(statistics.median(xs)), fmt(xs[0]), fmt(xs[-1]))


def main(argv):
    args, out = line.split_args(argv)
    if not args:
        print(__doc__)
        return 2
    deal_counts = [a for a in args if a.startswith("--deals=")]
    args = [a for a in args if not a.startswith("--deals=")]
    binary = os.path.abspath(args[0])
    repeats = int(args[1]) if len(args) > 1 else 3
    if deal_counts:
        counts = [int(n) for n in deal_counts[-1].split("=", 1)[1].split(",")]
        return deals_main(binary, repeats, counts, out)
    nodes = int(args[2]) if len(args) > 2 else 50
    tmp = tempfile.gettempdir()
    st = os.statvfs(tmp)
    print("%d nodes on one game directory under %s, each its own caller on a socket; %d repeats\n"
          % (nodes, tmp, repeats))
    results = {"quit": [], "hang-up": []}
    alone = []
    failed = False
    for r in range(repeats):
        # The same save with no other node about: what one save costs.
        f = one_run(binary, "hang-up", 1)
        alone.append(f["save_all"])
        failed = failed or bool(f["problems"])
        for mode in results:
            f = one_run(binary, mode, nodes)
            results[mode].append(f)
            print("  %-8s run %d: all saved in %s (each: median %s); %s"
                  % (mode, r + 1, ms(f["save_all"]), ms(f["save_each_median"]),
                     "nothing lost" if not f["problems"] else "; ".join(f["problems"])),
                  flush=True)
            failed = failed or bool(f["problems"])
    q, h = results["quit"], results["hang-up"]
    print("\nmedians of the runs [lowest .. highest]; %d runs of each kind, the rows up to the"
          " settled deal count both kinds" % repeats)
    rows = [
        ("all %d started and at the menu" % nodes, q + h, "start_all_at_menu"),
        ("first save (a record for each new caller), all", q + h, "first_save_all"),
        ("a settled deal saved, all", q + h, "deal_save_all"),
        ("all answer \"y\" to quit: last players.dat save", q, "save_all"),
        ("  each door's own save (median of the doors)", q, "save_each_median"),
        ("then all enter the hall of fame: last done", q, "hof_all"),
        ("all hang up in a deal: last door saved and ended", h, "save_all"),
        ("  each door's own end (median of the doors)", h, "save_each_median"),
        ("  between one door's end and the next (median)", h, "gap_median"),
    ]
    print("  %-52s %s" % ("one door alone: hang-up in a deal to saved and ended",
                          spread(alone, lambda x: "%.1f ms" % (x * 1000))))
    for label, runs, key in rows:
        print("  %-52s %s" % (label, spread([f[key] for f in runs])))
    print("  %-52s %s" % ("peak memory of a door (VmHWM at its last screen)",
                          spread([f["peak_kb"] for f in q], lambda k: "%d kB" % k)))
    print("  %-52s %s" % ("players.dat after every run",
                          "FAULTS (see above)" if failed else
                          "13,550 bytes, all %d callers with their money and turns" % nodes))
    if out:
        with open(out, "w") as fh:
            json.dump({"nodes": nodes, "results": results}, fh, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
