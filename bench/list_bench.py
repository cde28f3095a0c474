#!/usr/bin/env python3
"""Times `mailview --list` over a generated mbox of about 100 MiB, with one
job and with one job per processor, beside Python's mailbox module reading
the Subject of every message of the same file.

Writes a JSON file in the shape of Google Benchmark's output for
bench/report.py:

  python3 bench/list_bench.py --mailview PATH --out list.json [--work DIR]

The mbox is made once by bench/make_mbox.py from the messages of the mail
corpus, repeated until it holds 100 MiB.  Times are wall-clock times of whole runs (the
command's output goes to /dev/null).  When the command has no --jobs option
the one-job row is a plain --list run and the row for all processors is
reported as not available.
"""

import argparse
import json
import mailbox
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import body_python  # noqa: E402  where the corpus is

MBOX_BYTES = 100 << 20


def make_mbox(path, corpus):
    """bench/make_mbox.py writes the mbox, once."""
    if os.path.exists(path) and os.path.getsize(path) >= MBOX_BYTES:
        return
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_mbox.py")
    subprocess.run([sys.executable, script, path + ".part", str(MBOX_BYTES >> 20), corpus],
                   check=True)
    os.replace(path + ".part", path)


def has_jobs_option(mailview):
    """A usage error (status 2) for "--jobs 1 --help" means no such option."""
    probe = subprocess.run([mailview, "--jobs", "1", "--help"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
    return probe.returncode != 2


def wall_time(command, min_time):
    """Seconds per run, runs repeated until min_time has passed (one at least),
    after one run untimed: the file's pages may have left the page cache
    since the last command read them, and each row starts with them in."""
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    runs, start = 0, time.perf_counter()
    while True:
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_time:
            return elapsed / runs


def entry(name, seconds, size, label=""):
    result = {"name": name, "run_name": name, "run_type": "iteration", "iterations": 1,
              "real_time": seconds * 1e9, "cpu_time": seconds * 1e9, "time_unit": "ns",
              "label": label}
    if seconds:
        result["bytes_per_second"] = size / seconds
    else:
        result["unavailable"] = True
    return result


def python_subjects(mbox):
    count = 0
    for message in mailbox.mbox(mbox):
        if message["subject"] is not None:
            count += 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mailview", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--work", default="build/bench/list")
    parser.add_argument("--min-time", type=float, default=1.0)
    parser.add_argument("--corpus", default=body_python.default_corpus())
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    mbox = os.path.join(args.work, "list-100MiB.mbox")
    make_mbox(mbox, args.corpus)
    size = os.path.getsize(mbox)
    processors = os.cpu_count() or 1

    jobs = has_jobs_option(args.mailview)
    one = [args.mailview, "--jobs", "1", "--list", mbox] if jobs else [args.mailview, "--list", mbox]
    results = [entry("BM_ListMailview/jobs:1", wall_time(one, args.min_time), size, "1 job")]
    label = f"{processors} jobs"
    if jobs:
        every = [args.mailview, "--jobs", str(processors), "--list", mbox]
        results.append(entry("BM_ListMailview/jobs:N", wall_time(every, args.min_time), size, label))
    else:
        results.append(entry("BM_ListMailview/jobs:N", 0, size, label + ": no --jobs option"))

    start = time.perf_counter()
    python_subjects(mbox)
    results.append(entry("python/mailbox/subjects", time.perf_counter() - start, size))

    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"context": {"executable": args.mailview}, "benchmarks": results}, f, indent=1)


if __name__ == "__main__":
    main()
