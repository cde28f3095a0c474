#!/usr/bin/env python3
"""Times the mailview command over one mailbox: --list and showing every
message, each run several times, the fastest run reported with its peak
memory (maximum resident set).

    command_bench.py MAILBOX COMMAND... [--jobs N ...] [--runs R]

Each COMMAND is a mailview binary (an older one may stand beside the new);
every --jobs N adds a row per command with that many jobs.  A last row
times Python's mailbox module reading every message's subject from the same
mailbox, the peer for --list.  Needs GNU time
(/usr/bin/time) for the memory figure; bench/make_mbox.py writes a mailbox.
"""
import os
import subprocess
import sys
import tempfile
import time


def timed(argv):
    """Wall time and peak resident set (KiB) of one run, output dropped.  The
    peak is GNU time's: the child of a Python process would count the
    interpreter's pages from before its exec."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        return elapsed, int(report.read().split()[-1])


# Python's mailbox module listing the subjects, as --list does.
PYTHON_LIST = ("import mailbox, sys\n"
               "for message in mailbox.mbox(sys.argv[1], create=False):\n"
               "    message['subject']\n")


def main():
    args = sys.argv[1:]
    runs = 7
    jobs = []
    while "--jobs" in args:
        at = args.index("--jobs")
        jobs.append(args[at + 1])
        del args[at:at + 2]
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    box, commands = args[0], args[1:]
    size = os.path.getsize(box)
    print("| command | mode | jobs | fastest of %d | MB/s | peak memory |" % runs)
    print("|---|---|---|---|---|---|")
    for command in commands:
        for mode in (["--list"], []):
            for job in jobs or [None]:
                argv = [command] + mode + (["--jobs", job] if job else []) + [box]
                best = min(timed(argv) for _ in range(runs))
                print("| %s | %s | %s | %.3f s | %.0f | %.1f MB |" % (
                    command, "list" if mode else "show", job or "-", best[0],
                    size / best[0] / 1e6, best[1] / 1024))
    best = min(timed([sys.executable, "-c", PYTHON_LIST, box]) for _ in range(runs))
    print("| %s | list | 1 | %.3f s | %.0f | %.1f MB |" % (
        "Python mailbox", best[0], size / best[0] / 1e6, best[1] / 1024))


if __name__ == "__main__":
    main()
