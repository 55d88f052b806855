#!/usr/bin/env python3
"""File checks of the fault and soak scripts.

  make-lists DIR ORDINARY STAFF MULTI   gate_qrcode.txt (and original.txt, a copy)
                                        with ordinary codes 1..., staff codes 9...
                                        and multi-entry codes M...; codes.txt for
                                        gatesim --kind list, a quarter of its lines
                                        staff codes and a quarter multi-entry codes.
  list-whole ORIGINAL LIST LOGDIR       the list file is one the gateway can have
                                        written: whole CR LF lines, each a code of
                                        the original list, staff codes all there;
                                        prints "ok lines=N unlogged=U" where U counts
                                        the codes it lacks that the log never got
                                        (a cut list makes U jump).
  list-lines ORIGINAL LIST              the same without the log: whole lines,
                                        known codes, staff codes all there.
  admitted-logged ADMITTED LOGDIR       every entry admission a gate was told of
                                        ("Have a good time") stands in the daily
                                        log at least as often.
Each check prints "ok ..." or "bad ..." and exits 0 or 1.
"""
import collections
import glob
import os
import sys

ENTRY_ADMITTED = "Have a good time"


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, data.split(b"\r\n")


def log_counts(logdir):
    counts = collections.Counter()
    for path in glob.glob(os.path.join(logdir, "log_*.txt")):
        _, lines = read_lines(path)
        counts.update(line for line in lines[2:] if line)
    return counts


def make_lists(out, ordinary, staff, multi):
    ordinary_codes = [b"1%013d" % i for i in range(ordinary)]
    staff_codes = [b"9%013d" % i for i in range(staff)]
    multi_codes = [b"M%013d" % i for i in range(multi)]
    text = b"".join(c + b"\r\n" for c in ordinary_codes + staff_codes + multi_codes)
    for name in ("gate_qrcode.txt", "original.txt"):
        with open(os.path.join(out, name), "wb") as f:
            f.write(text)
    weight = max(1, ordinary // 3)
    with open(os.path.join(out, "codes.txt"), "wb") as f:
        for c in ordinary_codes:
            f.write(c + b"\n")
        for group in (staff_codes, multi_codes):
            for i in range(weight):
                f.write(group[i % len(group)] + b"\n")
    return 0


def list_whole(original, current, logdir):
    _, original_lines = read_lines(original)
    known = set(original_lines[:-1])
    if not os.path.exists(current):
        print("bad: %s is missing" % current)
        return 1
    data, lines = read_lines(current)
    if data and not data.endswith(b"\r\n"):
        print("bad: the file ends inside a line (%d bytes, last bytes %r)" % (len(data), data[-20:]))
        return 1
    lines = lines[:-1] if data else []
    strange = [l for l in lines if l not in known]
    if strange:
        print("bad: %d lines are no code of the original list, first %r" % (len(strange), strange[0]))
        return 1
    present = collections.Counter(lines)
    doubled = [c for c, n in present.items() if n > 1 and not c.startswith(b"M")]
    if doubled:
        print("bad: %d codes stand twice, first %r" % (len(doubled), doubled[0]))
        return 1
    missing_staff = [c for c in known if c.startswith(b"9") and c not in present]
    if missing_staff:
        print("bad: staff code %r is missing (staff codes are never removed)" % missing_staff[0])
        return 1
    if logdir is None:
        print("ok lines=%d" % len(lines))
        return 0
    logged = log_counts(logdir)
    unlogged = sorted(c for c in known if c not in present and not logged[c])
    print("ok lines=%d unlogged=%d%s" % (len(lines), len(unlogged),
                                         " first=" + unlogged[0].decode() if unlogged else ""))
    return 0


def admitted_logged(admitted, logdir):
    told = collections.Counter()
    if os.path.exists(admitted):
        with open(admitted, "rb") as f:
            for line in f:
                code, _, text = line.rstrip(b"\n").partition(b"\t")
                if text == ENTRY_ADMITTED.encode():
                    told[code] += 1
    logged = log_counts(logdir)
    short = {c: (n, logged[c]) for c, n in told.items() if logged[c] < n}
    if short:
        code, (n, m) = next(iter(short.items()))
        print("bad: %d admitted codes are missing from the daily log, first %r (told %d times, logged %d)"
              % (len(short), code, n, m))
        return 1
    print("ok admissions=%d codes=%d logged_lines=%d" % (sum(told.values()), len(told), sum(logged.values())))
    return 0


def main(argv):
    if len(argv) == 6 and argv[1] == "make-lists":
        return make_lists(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    if len(argv) == 5 and argv[1] == "list-whole":
        return list_whole(argv[2], argv[3], argv[4])
    if len(argv) == 4 and argv[1] == "list-lines":
        return list_whole(argv[2], argv[3], None)
    if len(argv) == 4 and argv[1] == "admitted-logged":
        return admitted_logged(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
