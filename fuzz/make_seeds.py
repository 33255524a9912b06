#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/): small, realistic inputs
laid out the way each target reads its bytes. Run it again after changing a target's layout;
the files it writes are kept in the repository so that a fresh clone fuzzes from them."""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def lines(ls, eol="\r\n"):
    return "".join(l + eol for l in ls).encode("latin-1")


def numbered(n, given, eol="\r\n"):
    ls = ["x"] * n
    for k, v in given.items():
        ls[k - 1] = v
    return lines(ls, eol)


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def reset(target):
    shutil.rmtree(os.path.join(HERE, "corpus", target), ignore_errors=True)


# ---- drop files ----

GAP = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "JOHN SMITH", "SPRINGFIELD, IL",
       "555-555-0100", "555-555-0100", "", "50", "12", "03/13/93", "3600", "60", "GR", "24", "Y",
       "", "1", "12/31/99", "7", "Z", "0", "0", "0", "999999", "01/01/70", "/sbbs/data/",
       "/sbbs/data/", "SYSOP", "JOHNNY", "00:00", "Y", "N", "Y", "7", "0", "03/13/93", "09:05",
       "08:00", "32767", "0", "0", "0", "TEST ACCOUNT", "0", "0"]


def pcboard14(name=b"JOHN SMITH", minutes=45, port=b"1", local=False):
    rec = bytearray(b" " * 128)
    rec[0:2] = b"-1"
    rec[18] = ord("L") if local else ord(" ")
    rec[84:84 + 25] = name.ljust(25)
    rec[109:111] = struct.pack("<h", minutes)
    rec[125] = port[0]
    return bytes(rec)


def mbf(value):
    """Microsoft single precision of a positive value."""
    if value == 0:
        return b"\0\0\0\0"
    import math
    m, e = math.frexp(value)  # value = m * 2**e, 0.5 <= m < 1
    mant = int(round((m * 2 - 1) * (1 << 23))) & 0x7FFFFF
    return bytes([mant & 0xFF, (mant >> 8) & 0xFF, (mant >> 16) & 0x7F, e + 128])


def pcboard12(name=b"JOHN SMITH", seconds=2700.0, local=False):
    rec = bytearray(b" " * 128)
    rec[10] = ord("L") if local else ord("R")
    rec[14:14 + 25] = name.ljust(25)
    rec[76:80] = mbf(seconds)
    return bytes(rec)


def opus(alias=b"Johnny", name=b"John Smith", minutes=60, lines_=22, port=1, local=False):
    rec = bytearray(1100)
    rec[0:len(name)] = name
    rec[104:104 + len(alias)] = alias
    rec[173] = lines_
    rec[1024:1026] = struct.pack("<h", 0 if local else 1)
    rec[1026] = port
    rec[1030:1032] = struct.pack("<h", minutes)
    return bytes(rec)


def door32(comm, handle, bbs, real, alias, minutes, emu, node, eol):
    return lines([str(comm), str(handle), "38400", bbs, "7", real, alias, "50", str(minutes),
                  str(emu), str(node)], eol)


def dropfile_seeds():
    t = "dropfile"
    reset(t)
    # Layout numbers as the target lists them.
    seeds = {
        "jumper": (0, numbered(9, {3: "Johnny Walker", 5: "JOHN", 6: "WALKER", 8: "45", 9: "COM2"})),
        "chain": (1, numbered(21, {1: "7", 2: "JOHNNY", 3: "John Smith", 10: "25", 15: "1",
                                   16: "3599", 21: "2"})),
        "curruser": (2, numbered(13, {1: "JOHN SMITH", 6: "1", 13: "200"})),
        "sfdoors": (3, numbered(7, {1: "12", 2: "JOHN SMITH", 5: "1", 6: "3", 7: "9"})),
        "doorsys_short": (4, numbered(4, {1: "JOHN SMITH", 2: "1", 4: "60"})),
        "userinfo": (5, numbered(5, {1: "JOHN SMITH", 4: "2754", 5: "4"})),
        "callinfo_g": (6, numbered(28, {1: "JOHN SMITH", 5: "60", 23: "50", 25: "2",
                                        28: "REMOTE"})),
        "info": (7, numbered(7, {1: "JOHN SMITH", 2: "REMOTE", 3: "1", 7: "30"})),
        "number": (8, numbered(5, {1: "JOHN SMITH", 4: "600", 5: "1"})),
        "doorinfo": (9, numbered(12, {4: "COM2", 7: "JOHN", 8: "SMITH", 12: "100"})),
        "dorinfo1": (10, lines(["SOME BBS", "SYS", "OP", "COM1", "38400 BAUD,N,8,1", "0", "JOHN",
                                "SMITH", "SPRINGFIELD, IL", "1", "50", "45.9"])),
        "gap_synchronet_lf": (11, lines(GAP, "\n")),
        "gap_31_lines": (11, lines(GAP[:31])),
        "gap_ctrlz_blank_lines": (11, lines(GAP) + b"\r\n\r\n\x1a"),
        "callinfo_w": (12, numbered(29, {1: "JOHN SMITH", 5: " 30 ", 23: "26", 28: "Local",
                                         29: "COMC"})),
        "pcboard14": (13, pcboard14()),
        "pcboard14_local": (13, pcboard14(port=b"0", local=True)),
        "pcboard12": (14, pcboard12()),
        "auntie": (15, pcboard12(b"SOME ONE", 600.0, True)),
        "lastuser": (16, opus()),
        "lastus1a": (17, opus(b"", b"Jane Doe", 30, 45, 2)),
        "door32_synchronet": (18, door32(0, -1, "Synchronet BBS 3.19c", "JOHN SMITH", "JOHNNY",
                                         60, 1, 3, "\n")),
        "door32_mystic": (19, door32(2, 583, "Mystic BBS 1.12", "jane doe", "jane doe", 45, 1, 2,
                                     "\r\n")),
        "door32_enigma": (20, door32(2, -1, "ENiGMA-BBS", "Ann Example", "annex", 546, 1, 1,
                                     "\r\n")),
        "door32_talisman": (18, door32(0, 12, "Talisman", "Bob Jones", "bobj", 30, 1, 4, "\r\n")),
        "door32_wwiv_seconds": (19, door32(0, 5, "WWIV", "Sam Spade", "Sam", 3600, 1, 1, "\r\n")),
    }
    for name, (layout, data) in seeds.items():
        # layout, file-name case and directory form, no companion switch
        write(t, name, bytes([layout, 0, 0]) + data)
    write(t, "gap_with_time_cap", bytes([11, 5, 0x80 | 2]) + lines(GAP))
    write(t, "doorsys_local_switch_first", bytes([4, 1, 0xC0]) + numbered(4, {1: "A B", 2: "0",
                                                                          4: "60"}))


def command_line_seeds():
    t = "command_line"
    reset(t)
    cases = {
        "gap_doorsys": ["/S:node"],
        "short_doorsys_capped": ["/D:node", "/Z:30"],
        "door32_cwd": ["--door32"],
        "door32_socket": ["--door32=DOOR32.SYS", "--socket=3", "--telnet", "--detect"],
        "dorinfo_name_hof": ["/R1:node", "/N:Sam_Spade", "/Y:hof", "/X3", "/A15"],
        "searchlight": ["/C2", "/9", "/N:Sam", "/Z45", "/B", "/K"],
        "irq_address": ["/I5:03F8", "/9", "/Q"],
        "local_options": ["/L", "/R1:node", "F-", "A+", "--utf8"],
        "pcboard14": ["/P:node", "F@"],
        "backslash_dir": ["/S:.\\node\\"],
        "unknown_switch": ["/V", "/9"],
        "bad_argument": ["hello"],
        "twice": ["/S:node", "/S:node"],
    }
    for name, args in cases.items():
        write(t, name, b"\0".join(a.encode("latin-1") for a in args))


def settings_seeds():
    t = "settings"
    reset(t)
    with open(os.path.join(ROOT, "dist", "ZANDO.CFG"), "rb") as f:
        write(t, "sample", f.read())
    write(t, "all_keys", lines(["turns_per_day = 25", "STARTING_MONEY=500",
                                'bbs_name = "The Rusty Anchor"', "com1 = /dev/ttyUSB0",
                                "com8=/dev/ttyS7", "; comment", "# comment"]))
    write(t, "out_of_range", b"\xef\xbb\xbfturns_per_day = 999\nstarting_money = -5\n"
                             b"bbs_name =\ncom3 = ttyS2\n")


def display_seeds():
    t = "display"
    reset(t)
    with open(os.path.join(ROOT, "dist", "zando.INS"), "rb") as f:
        ins = f.read()
    # modes, page length byte, key count, then (key, delay) pairs, then the file
    write(t, "ins_ansi_colour", bytes([0x05, 1, 3, 13, 10, 13, 10, 13, 10]) + ins)
    write(t, "ins_avatar", bytes([0x26, 2, 2, 13, 5, 27, 5]) + ins)
    write(t, "ins_ascii_local_ansi", bytes([0x10, 0, 1, 13, 0]) + ins)
    write(t, "ins_local_play", bytes([0x80 | 0x0C, 1, 3, 13, 1, 13, 1, 13, 1]) + ins)
    write(t, "pause_then_stop", bytes([0x05, 1, 2, 32, 0, 27, 30]) +
          lines(["WF", "C 07 7", "+ 0E F Hello", "- 1E F ab", "+ 0B F cd", "B 07 7",
                 "+ 03 7 more", "E 07 7", "+ 03 7 never shown"]))
    write(t, "hang_up", bytes([0x25, 1, 1, 0xFF, 3]) + lines(["+ 0E F line"] * 20))


def player_record(name, best, money, turns, y, m, d, junk=b""):
    chars = (name + junk)[:255].ljust(255, b"\0")
    return (bytes([len(name)]) + chars + struct.pack("<iiBHHH", best, money, turns, y, m, d))


def players_file(recs):
    recs = list(recs) + [(b"nobody", 0, 0, 0, 0, 0, 0)] * (50 - len(recs))
    return b"".join(player_record(*r) for r in recs)


def players_seeds():
    t = "players"
    reset(t)
    table = players_file([(b"JOHN SMITH", 900, 450, 3, 1994, 3, 15),
                          (b"Sam Spade", 120, 80, 10, 1994, 3, 2),
                          (b"jane doe", 5000, 1, 0, 1994, 2, 28)])
    full = players_file([(b"Caller %d" % i, i * 10, i, 1, 1994, 3, 1 + i % 28)
                         for i in range(50)])
    write(t, "table_round_trip", b"\0" + table)
    write(t, "table_padded_short", b"\x02" + table[:800])
    write(t, "table_junk_after_names", b"\0" + players_file(
        [(b"A", 1, 1, 1, 1994, 3, 15, b"\0garbage")]))

    def game(name, y, m, d, maxturns, first, played, money, no_file, data):
        return (b"\x01" + name + b"\0" + bytes([y - 1980, m - 1, d - 1, maxturns]) +
                struct.pack("<H", first - 1) + bytes([played]) + struct.pack("<i", money) +
                bytes([1 if no_file else 0]) + data)

    write(t, "returning_today", game(b"JOHN SMITH", 1994, 3, 15, 10, 100, 5, 700, False, table))
    write(t, "returning_new_day", game(b"Sam Spade", 1994, 3, 16, 10, 100, 4, 60, False, table))
    write(t, "new_month", game(b"jane doe", 1994, 4, 1, 10, 100, 1, 90, False, table))
    write(t, "new_caller", game(b"New Caller", 1994, 3, 15, 10, 100, 1, 120, False, table))
    write(t, "full_table", game(b"Late Comer", 1994, 3, 20, 10, 100, 2, 50, False, full))
    write(t, "no_file", game(b"First One", 1994, 3, 15, 10, 100, 1, 150, True, b""))
    write(t, "short_file", game(b"JOHN SMITH", 1994, 3, 15, 10, 100, 1, 150, False, table[:500]))


def hof_entry(name, score, m, d, y):
    return bytes([len(name)]) + name.ljust(40, b"\0") + struct.pack("<iHHH", score, m, d, y)


def hof_file(entries):
    entries = list(entries) + [(b"", 0, 3, 1, 1994)] * (14 - len(entries))
    return b"".join(hof_entry(*e) for e in entries)


def halloffame_seeds():
    t = "halloffame"
    reset(t)
    month = [(b"JOHN SMITH", 9000 - i * 700, 3, 1 + i, 1994) for i in range(7)]
    this_month = hof_file(month + [(b"", 0, 3, 1, 1994)] * 3 +
                          [(b"OLD ONE", 12000, 2, 27, 1994), (b"OLD TWO", 8000, 2, 20, 1994),
                           (b"OLD THREE", 100, 2, 2, 1994), (b"BEST EVER", 50000, 7, 4, 1993)])
    full = hof_file([(b"Caller %d" % i, 1000 - i * 50, 3, 10, 1994) for i in range(10)])

    def rules(data, order, existed, score, canenter, usename, hoflim, username, typed, y, m, d):
        return (b"\0" + data + bytes([order, 0 if existed else 1]) + struct.pack("<i", score) +
                bytes([0 if canenter else 1, 0 if usename else 1, hoflim - 1]) + username +
                b"\0" + typed + b"\0" + bytes([y - 1980, m - 1, d - 1]))

    write(t, "rules_enter_high", rules(this_month, 1, True, 5000, True, True, 3, b"JOHN SMITH",
                                       b"JOHN SMITH", 1994, 3, 20))
    write(t, "rules_new_month", rules(this_month, 1, True, 300, True, True, 1, b"Sam", b"Sam",
                                      1994, 4, 1))
    write(t, "rules_low_order", rules(full, 0, True, 10, True, False, 1, b"", b"Typed Name",
                                      1994, 3, 12))
    write(t, "rules_no_file", rules(b"\0" * 714, 1, False, 40, True, True, 1, b"First", b"First",
                                    1994, 3, 1))

    def end(data, flags, name, hoflim, page, y, m, d, points, keys):
        return (b"\x01" + bytes([flags]) + name + b"\0" + bytes([hoflim - 1, page, y - 1980,
                                                               m - 1, d - 1]) +
                struct.pack("<i", points) + keys + b"\0" + data)

    write(t, "end_qualifies", end(this_month, 0x01 | 0x04, b"JOHN SMITH", 3, 1, 1994, 3, 20,
                                  7000, b"\r\r\r"))
    write(t, "end_replay_no", end(full, 0x01 | 0x04 | 0x10, b"Sam", 1, 0, 1994, 3, 20, 2000,
                                  b"\rxN\r"))
    write(t, "end_typed_name", end(full, 0x01 | 0x04 | 0x20, b"", 1, 0, 1994, 3, 20, 2000,
                                   b"Typed Name\r\r\r"))
    write(t, "end_new_month", end(this_month, 0x01 | 0x04, b"Sam", 1, 2, 1994, 4, 2, 10,
                                  b"\r\r"))
    write(t, "end_no_file", end(b"", 0x01 | 0x04 | 0x08, b"First", 1, 0, 1994, 3, 2, 10, b"\r\r"))
    write(t, "end_short_file", end(this_month[:300], 0x05, b"Sam", 1, 0, 1994, 3, 2, 10, b"\r"))


def line_codec_seeds():
    t = "line_codec"
    reset(t)
    write(t, "keys_and_enters", b"\x00\x07" + b"D\r\nB\r\x0010\n*\rH12345\r")
    write(t, "telnet_negotiation", b"\x02\x03" + b"\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18"
          b"\xff\xfa\x18\x00ANSI\xff\xf0\xff\xff\xffDo\r\n")
    write(t, "utf8_screen", b"\x01\x00" + b"\x1b[2J\x1b[1;1H\xc9\xcd\xcd\xbb\x03\x04\x05\x06"
          b"\r\n\x16\x01\x0e\xda\xc4\xbf\x19\xc4\x05\x16\x19\x02\xb0\xb1\x03")
    write(t, "raw_telnet_out", b"\x02\x05" + b"\xffbyte\xff\xff\x16\x01\xff")


def console_driver_seeds():
    t = "console_driver"
    reset(t)
    # flags (bit 0 AVATAR, bit 1 page length, bit 2 own window), [rows], window, attr, seed
    ansi = (b"\x1b[2J\x1b[1;1H\x1b[0;1;33mZando Door\x1b[0;36m\r\n\x1b[12;20H\xc9\xcd\xbb"
            b"\x1b[s\x1b[5A\x1b[10C*\x1b[u\x1b[K\x1b[44;37m text \x1b[1J\x1b[?25l\x1b[0m"
            b"\tTab\x1b[38;5;200mx\x1b[2K\x08\x08\n\n")
    avt = (b"\x0c\x16\x01\x0e\x16\x08\x05\x0aCards\x16\x16\x01\x1f\x03\x03\x0a\x20\x16\x17\x01"
           b"\x16\x01\x4f inside \x19\xc4\x0c\x16\x07\x16\x03\x16\x04\x16\x05\x16\x06\x16\x0c"
           b"\x1e\x02\x05\x16\x0d\x1f\xb1\x02\x05\x16\x19\x03ab\x16\x06\x04\x16\x17\x00\x0c"
           b"\x16\x3d\x52\x16\x02blink")
    write(t, "ansi_screen", bytes([0, 1, 1, 80, 25, 7, 3]) + ansi)
    write(t, "ansi_own_window", bytes([4, 5, 3, 40, 10, 0x1e, 9]) + ansi * 3)
    write(t, "avatar_screen", bytes([1, 1, 1, 80, 25, 7, 5]) + avt)
    write(t, "avatar_page_length", bytes([3, 20, 1, 1, 80, 40, 7, 11]) + avt + ansi)


def main():
    dropfile_seeds()
    command_line_seeds()
    settings_seeds()
    display_seeds()
    players_seeds()
    halloffame_seeds()
    line_codec_seeds()
    console_driver_seeds()


if __name__ == "__main__":
    main()
