#!/usr/bin/env python3
"""Times the mailview command over one mailbox: --list and showing every
message, each run several times, the fastest run reported with its peak
memory (maximum resident set).

    command_bench.py MAILBOX COMMAND... [--jobs N ...] [--runs R] [--pipeline BODY_BENCH] [--json]

Each COMMAND is a mailview binary (an older one may stand beside the new);
every --jobs N adds a row per command with that many jobs.  --pipeline names a
body_bench binary: its whole pipeline over the corpus in one process, like for
like (messages already in memory, each body's line ends converted to CR LF
inside the timing as the command does; BM_PipelineLikeForLikeMailview/0), gives
a row of the time the mailbox's bytes take at that rate, the reference for
showing every message of a mailbox made of the corpus (bench/make_mbox.py).
--json adds a row per command for showing every message as JSON lines.
The runs go round: each round runs every row once, so that a busy moment of
a shared machine falls on all of them alike.  A last row times Python's
mailbox module reading every message's subject from the same mailbox, the
peer for --list.  Needs GNU time (/usr/bin/time) for the memory figure.
"""
import json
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


def pipeline_rate(body_bench):
    """Bytes per second of one run of the in-process pipeline over the corpus,
    like for like."""
    done = subprocess.run(
        [body_bench, "--benchmark_filter=^BM_PipelineLikeForLikeMailview/0$", "--benchmark_format=json"],
        capture_output=True, text=True, check=True, env=dict(os.environ, MAILVIEW_BENCH_SUITE="1"))
    return json.loads(done.stdout)["benchmarks"][0]["bytes_per_second"]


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
    pipeline = None
    if "--pipeline" in args:
        at = args.index("--pipeline")
        pipeline = args[at + 1]
        del args[at:at + 2]
    modes = [("--list",), ()]
    if "--json" in args:
        args.remove("--json")
        modes.append(("--json",))
    box, commands = args[0], args[1:]
    size = os.path.getsize(box)
    print("| command | mode | jobs | fastest of %d | MB/s | peak memory |" % runs)
    print("|---|---|---|---|---|---|")
    rows = [(command, mode, job) for command in commands for mode in modes
            for job in jobs or [None]]
    best = {}
    rate = 0
    for _ in range(runs):
        for row in rows:
            command, mode, job = row
            argv = [command, *mode] + (["--jobs", job] if job else []) + [box]
            best[row] = min(best.get(row, (float("inf"), 0)), timed(argv))
        if pipeline:
            rate = max(rate, pipeline_rate(pipeline))
    for row in rows:
        command, mode, job = row
        print("| %s | %s | %s | %.3f s | %.0f | %.1f MB |" % (
            command, mode[0][2:] if mode else "show", job or "-", best[row][0],
            size / best[row][0] / 1e6, best[row][1] / 1024))
    if pipeline:
        print("| the pipeline in one process, like for like | show | 1 | %.3f s | %.0f | |" % (
            size / rate, rate / 1e6))
    python = min(timed([sys.executable, "-c", PYTHON_LIST, box]) for _ in range(runs))
    print("| %s | list | 1 | %.3f s | %.0f | %.1f MB |" % (
        "Python mailbox", python[0], size / python[0] / 1e6, python[1] / 1024))


if __name__ == "__main__":
    main()
