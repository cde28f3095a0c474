#!/usr/bin/env python3
"""Times `mailview --list` over a Maildir of about 10,000 files, with one job
and with one job per processor, beside mblaze's `mscan` on the same folder.

    python3 bench/maildir_bench.py --mailview PATH [--out maildir.json]
                                   [--work DIR] [--rounds N] [--files N] [--calls]

The Maildir is made once from the messages of the mail corpus, taken the way
bench/make_mbox.py takes them (line ends LF, no envelope line), repeated in
order until there are --files of them, every file in cur/: mscan, given a
Maildir, reads its cur/ only.

The runs go round: each round runs every row once, in turn, so that a busy
moment of a shared machine falls on all rows alike; each row reports the
median of the rounds and their spread (lowest and highest), as wall-clock
time and as processor time (user and system, of all threads).  Output goes
to /dev/null.  The outputs differ in form, so only the times are compared,
after a check that each command wrote a line for every message (mailview:
its list lines and its error lines together).

What each reads: mailview reads every file whole (the attachment mark of a
multipart message needs its body); mscan reads each file up to the end of its
header, in blocks of 4 KiB.  --calls counts the system calls of one run of
each row with `strace -c -f` and prints them per file.

mscan comes from Debian's mblaze package; when it is missing and the script
runs as root with apt-get, it is installed, else its row is not available.
"""

import argparse
import json
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import body_python  # noqa: E402  where the corpus is
import make_mbox  # noqa: E402  the corpus's messages, as the mbox benchmark takes them


def make_maildir(folder, corpus, count):
    """Writes count message files into folder/cur, once."""
    cur = folder / "cur"
    if cur.is_dir() and len(os.listdir(cur)) == count:
        return
    part = folder.with_name(folder.name + ".part")
    shutil.rmtree(part, ignore_errors=True)
    for sub in ("cur", "new", "tmp"):
        (part / sub).mkdir(parents=True)
    raws = list(make_mbox.messages(pathlib.Path(corpus)))
    for number in range(count):
        name = "1700000000.M%dP1.bench:2,S" % number
        (part / "cur" / name).write_bytes(raws[number % len(raws)])
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(part, folder)


def find_mscan():
    """The mscan command, installed from Debian's mblaze when it is missing
    and that can be done here."""
    found = shutil.which("mscan")
    if found or os.geteuid() != 0 or not shutil.which("apt-get"):
        return found
    print("installing mblaze for mscan", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "mblaze"], stdout=subprocess.DEVNULL, check=False)
    return shutil.which("mscan")


def peer_environment(work):
    """mscan reads its profile and sequence from $MBLAZE: an empty folder of
    its own, so that no user's settings enter the timing."""
    profile = os.path.join(work, "mblaze")
    os.makedirs(profile, exist_ok=True)
    return dict(os.environ, MBLAZE=profile)


def timed(argv, env):
    """Wall-clock and processor seconds of one run, output dropped."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    processor = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, processor


def lines_written(argv, env, errors):
    """The lines a run writes on standard output, and on standard error when
    errors: mailview writes there a line for each message it cannot show,
    mscan its notes (a sequence it has none of, a word it cannot decode)."""
    done = subprocess.run(argv, capture_output=True, env=env, check=False)
    return done.stdout.count(b"\n") + (done.stderr.count(b"\n") if errors else 0)


def system_calls(argv, env, work):
    """The counts of `strace -c -f` for one run: {name: calls}."""
    report = os.path.join(work, "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", report] + argv, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env, check=False)
    calls = {}
    with open(report, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
    return calls


def entry(name, walls, processors, label):
    middle = statistics.median(walls)
    return {"name": name, "run_name": name, "run_type": "aggregate", "aggregate_name": "median",
            "repetitions": len(walls), "iterations": 1, "real_time": middle * 1e9,
            "cpu_time": statistics.median(processors) * 1e9, "time_unit": "ns",
            "real_time_lowest": min(walls) * 1e9, "real_time_highest": max(walls) * 1e9,
            "label": label}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mailview", required=True)
    parser.add_argument("--out")
    parser.add_argument("--work", default="build/bench/maildir")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--calls", action="store_true", help="count system calls with strace")
    parser.add_argument("--corpus", default=body_python.default_corpus())
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    folder = pathlib.Path(args.work).resolve() / "Maildir"
    make_maildir(folder, args.corpus, args.files)
    processors = os.cpu_count() or 1
    env = dict(os.environ, TZ="UTC")

    rows = [("BM_MaildirListMailview/jobs:1", [args.mailview, "--list", "--jobs", "1"], env,
             "1 job"),
            ("BM_MaildirListMailview/jobs:N", [args.mailview, "--list", "--jobs", str(processors)],
             env, "%d jobs" % processors)]
    mscan = find_mscan()
    if mscan:
        # A path with a slash names a Maildir to mscan.
        rows.append(("mblaze/mscan", [mscan], peer_environment(args.work), "1 process"))
    else:
        print("mscan not found (Debian package mblaze): its row is left out", file=sys.stderr)
    rows = [(name, argv + [str(folder)], row_env, label) for name, argv, row_env, label in rows]

    for name, argv, row_env, _ in rows:
        written = lines_written(argv, row_env, errors=name.startswith("BM_"))
        if written != args.files:
            sys.exit("%s wrote %d lines for %d messages" % (name, written, args.files))
        timed(argv, row_env)  # the files' pages into the page cache, the command's too
    walls = {name: [] for name, *_ in rows}
    processor = {name: [] for name, *_ in rows}
    for _ in range(args.rounds):
        for name, argv, row_env, _ in rows:
            wall, used = timed(argv, row_env)
            walls[name].append(wall)
            processor[name].append(used)

    results = [entry(name, walls[name], processor[name], label) for name, _, _, label in rows]
    print("| row | median wall | lowest - highest | median processor | files/s |")
    print("|---|---|---|---|---|")
    for result in results:
        print("| %s (%s) | %.1f ms | %.1f - %.1f ms | %.1f ms | %.0f |" % (
            result["name"], result["label"], result["real_time"] / 1e6,
            result["real_time_lowest"] / 1e6, result["real_time_highest"] / 1e6,
            result["cpu_time"] / 1e6, args.files / (result["real_time"] / 1e9)))
    if mscan:
        peer = statistics.median(walls["mblaze/mscan"])
        for name in ("BM_MaildirListMailview/jobs:1", "BM_MaildirListMailview/jobs:N"):
            # The ratio of each round's pair, then their median: the two ran
            # one after the other.
            ratios = [p / m for p, m in zip(walls["mblaze/mscan"], walls[name])]
            print("%s: %.2f times mscan (median of the rounds' ratios; of the medians %.2f; "
                  "rounds %.2f - %.2f)" % (name, statistics.median(ratios),
                                           peer / statistics.median(walls[name]), min(ratios),
                                           max(ratios)))
    if args.calls:
        if not shutil.which("strace"):
            sys.exit("--calls needs strace (Debian package strace)")
        with tempfile.TemporaryDirectory() as empty:
            for sub in ("cur", "new", "tmp"):
                os.mkdir(os.path.join(empty, sub))
            for name, argv, row_env, _ in rows:
                # The calls of a run over an empty Maildir are those of any
                # run: what is left is the cost of the files.
                full = system_calls(argv, row_env, args.work)
                fixed = system_calls(argv[:-1] + [empty], row_env, args.work)
                per_file = {call: (count - fixed.get(call, 0)) / args.files
                            for call, count in full.items()}
                shown = ", ".join("%s %.2f" % (call, count) for call, count in
                                  sorted(per_file.items(), key=lambda item: -item[1])
                                  if count >= 0.01)
                print("%s: %.2f system calls per file (%s)" % (
                    name, sum(per_file.values()), shown))
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            json.dump({"context": {"executable": args.mailview, "files": args.files,
                                   "rounds": args.rounds}, "benchmarks": results}, f, indent=1)


if __name__ == "__main__":
    main()
