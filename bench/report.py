#!/usr/bin/env python3
"""Makes the tables of scripts/bench.sh from Google Benchmark JSON files.

  python3 bench/report.py [--hostile] [--memory] RESULT.json...

Without a flag: one table of throughput per job, for this library, memcpy over
the same bytes and every peer, with the ratios and the goals.  --hostile: the
cost per input byte of each hostile shape at its sizes.  --memory: peak heap
against message size over the corpus.  Tables are Markdown.  A benchmark that
is not in the results (peer not installed, program not built) is reported as
missing; that is never an error.
"""

import argparse
import json
import re
import sys

OURS, MEMCPY, PEER, EXTRA = "ours", "memcpy", "peer", "extra"

# One row per implementation of a job: label, role, name pattern.  A process
# peer has a pair of patterns (its run on the page, its run on a tiny page):
# its time is the difference, so that start-up does not count.
JOBS = [
    {
        "job": "base64",
        "unit": "bytes",
        "rows": [
            ("mailview", OURS, r"^BM_base64_mailview$"),
            ("memcpy", MEMCPY, r"^BM_base64_memcpy$"),
            ("GMime", PEER, r"^BM_base64_gmime$"),
            ("Python binascii", PEER, r"^python/base64/"),
        ],
        "goals": [("GMime", 2.0)],
        "floor": 3e9,
    },
    {
        "job": "quoted-printable",
        "unit": "bytes",
        "rows": [
            ("mailview", OURS, r"^BM_qp_body_mailview$"),
            ("mailview, header form", EXTRA, r"^BM_qp_header_mailview$"),
            ("memcpy", MEMCPY, r"^BM_qp_memcpy$"),
            ("GMime", PEER, r"^BM_qp_body_gmime$"),
            ("Python quopri", PEER, r"^python/qp/"),
        ],
        "goals": [("GMime", 2.0)],
    },
] + [
    {
        "job": "charset " + name,
        "unit": "bytes",
        "rows": [
            ("mailview", OURS, "^" + re.escape(name) + "/mailview$"),
            ("memcpy", MEMCPY, "^" + re.escape(name) + "/memcpy$"),
            ("ICU", PEER, "^" + re.escape(name) + "/icu$"),
            ("glibc iconv", PEER, "^" + re.escape(name) + "/iconv$"),
        ],
        "goals": [("ICU", 2.0)],
    }
    for name in ("ISO-8859-1", "ISO-8859-2", "windows-1252", "UTF-8")
] + [
    {
        "job": "encoded words",
        "unit": "items",
        "item": "value",
        "rows": [
            ("mailview", OURS, r"^BM_MailviewDecodeWords$"),
            ("mailview, through the header", EXTRA, r"^BM_MailviewHeaderDecode$"),
            ("memcpy", MEMCPY, r"^BM_MemcpyWords$"),
            ("GMime", PEER, r"^BM_GMimeHeaderDecodeText$"),
            ("Python email.header", PEER, r"^python/words/"),
        ],
        "goals": [("GMime", 5.0)],
    },
    {
        "job": "dates",
        "unit": "items",
        "item": "date",
        "rows": [
            ("mailview", OURS, r"^BM_date_to_time$"),
            ("memcpy", MEMCPY, r"^BM_memcpy_dates$"),
            ("VMime", PEER, r"^BM_vmime_datetime_parse$"),
            ("GMime", PEER, r"^BM_gmime_header_decode_date$"),
            ("Python email.utils", PEER, r"^python/dates/"),
        ],
        "goals": [("VMime", 5.0)],
    },
    {
        "job": "HTML to text",
        "unit": "bytes",
        "rows": [
            ("mailview", OURS, r"^BM_HtmlToTextNewsletter$"),
            ("memcpy", MEMCPY, r"^BM_MemcpyNewsletter$"),
            ("lynx -dump", PEER, (r"^BM_PeerProcess/0/0/", r"^BM_PeerProcess/0/1/")),
            ("w3m -dump", PEER, (r"^BM_PeerProcess/1/0/", r"^BM_PeerProcess/1/1/")),
            ("html2text", PEER, (r"^BM_PeerProcess/2/0/", r"^BM_PeerProcess/2/1/")),
        ],
        "goals": [("lynx -dump", 10.0)],
        "size_counter": "page_bytes",
    },
    {
        "job": "whole road, corpus",
        "unit": "items",
        "item": "message",
        "rows": [
            ("mailview", OURS, r"^BM_CorpusMailview$"),
            ("memcpy", MEMCPY, r"^BM_CorpusMemcpy$"),
            ("GMime", PEER, r"^BM_CorpusGMime$"),
            ("Python email", PEER, r"^python/road/"),
        ],
        "goals": [("GMime", 5.0), ("Python email", 100.0)],
    },
] + [
    {
        "job": "whole road, like for like, " + name,
        "unit": "items",
        "item": "message",
        "rows": [
            ("mailview", OURS, rf"^BM_RoadLikeForLikeMailview/{arg}$"),
            ("GMime", PEER, rf"^BM_RoadLikeForLikeGMime/{arg}$"),
        ],
        "goals": [("GMime", 10.0)],
    }
    for name, arg in (("corpus", 0), ("under 8 KiB", 1), ("from 8 KiB", 2))
] + [
    {
        "job": "50 MB base64 text body",
        "unit": "items",
        "item": "body",
        "rows": [
            ("mailview", OURS, r"^BM_LargeBodyMailview"),
            ("releasing the caller's block alone", EXTRA, r"^BM_LargeBodyRelease"),
            ("GMime", PEER, r"^BM_LargeBodyGMime"),
        ],
        "peak_counter": "peak_heap_bytes",
        "ceiling": (5e-3, 1e6),
    },
    {
        "job": "mailview --list, 100 MiB mbox",
        "unit": "bytes",
        "rows": [
            ("mailview, 1 job", OURS, r"^BM_ListMailview/jobs:1$"),
            ("mailview, a job per processor", EXTRA, r"^BM_ListMailview/jobs:N$"),
            ("Python mailbox, Subject of every message", PEER, r"^python/mailbox/"),
        ],
        "floor": 1e9,
        "speedup": ("mailview, a job per processor", 6.0),
    },
]

UNAVAILABLE = "not available"


def load(paths):
    runs = []
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as error:
            print(f"report: {path}: {error}", file=sys.stderr)
            continue
        for run in data.get("benchmarks", []):
            if run.get("run_type", "iteration") == "iteration" and not run.get("error_occurred"):
                runs.append(run)
    return runs


def find(runs, pattern):
    for run in runs:
        if re.search(pattern, run["name"]):
            return run
    return None


def seconds(run):
    """Time of one iteration in seconds (real time: the only clock that
    counts a child process)."""
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
    return run["real_time"] * scale


def rate(runs, job, pattern, ours):
    """Bytes or items per second, or None when the benchmark is missing."""
    key = "bytes_per_second" if job["unit"] == "bytes" else "items_per_second"
    if isinstance(pattern, tuple):
        page, tiny = find(runs, pattern[0]), find(runs, pattern[1])
        size = ours.get(job.get("size_counter", "")) if ours else None
        if not page or not tiny or not size:
            return None
        work = seconds(page) - seconds(tiny)
        # Start-up noise may swallow the difference: then nothing is known.
        return size / work if work > 0 else float("nan")
    run = find(runs, pattern)
    if run and run.get("unavailable"):
        return UNAVAILABLE
    return run.get(key) if run else None


def show_rate(value, unit, item):
    if value is None:
        return "missing"
    if value == UNAVAILABLE:
        return UNAVAILABLE
    if value != value:
        return "not measurable (start-up noise)"
    if unit == "bytes":
        if value >= 1e9:
            return f"{value / 1e9:.2f} GB/s"
        return f"{value / 1e6:.1f} MB/s"
    per = 1.0 / value
    if per < 1e-6:
        return f"{per * 1e9:.0f} ns/{item}"
    if per < 1e-3:
        return f"{per * 1e6:.2f} µs/{item}"
    return f"{per * 1e3:.2f} ms/{item}"


def throughput_table(runs):
    lines = [
        "| job | implementation | throughput | mailview's speed ÷ this | goal |",
        "|---|---|---|---|---|",
    ]
    for job in JOBS:
        ours_pattern = next(p for _, role, p in job["rows"] if role == OURS)
        ours_run = find(runs, ours_pattern)
        ours = ours_run.get("bytes_per_second" if job["unit"] == "bytes" else "items_per_second") \
            if ours_run else None
        goals = dict(job.get("goals", []))
        first = True
        for label, role, pattern in job["rows"]:
            value = rate(runs, job, pattern, ours_run)
            known = isinstance(value, float) and value == value
            ratio = f"{ours / value:.2f}" if ours and known and role != OURS else ""
            goal = ""
            if label in goals:
                met = "met" if ours and known and ours / value >= goals[label] else (
                    "not met" if ours and known else "")
                goal = f"≥ {goals[label]:g} {met}".rstrip()
            if role == OURS and "floor" in job:
                met = "met" if ours and ours >= job["floor"] else "not met"
                goal = f"≥ {job['floor'] / 1e9:g} GB/s {met}"
            if role == OURS and "ceiling" in job:
                goal = ceiling_goal(job, ours_run)
            if "speedup" in job and label == job["speedup"][0]:
                wanted = job["speedup"][1]
                met = ("met" if value / ours >= wanted else "not met") if ours and known else ""
                goal = f"≥ {wanted:g} × 1 job {met}".rstrip()
            if role == OURS and "peak_counter" in job and ours_run:
                label += f", peak heap {size_text(ours_run[job['peak_counter']])}"
            name = job["job"] if first else ""
            first = False
            shown = show_rate(value, job["unit"], job.get("item", "item"))
            lines.append(f"| {name} | {label} | {shown} | {ratio} | {goal} |")
    return "\n".join(lines)


def ceiling_goal(job, run):
    """At most so many seconds per item and so many bytes of peak heap."""
    most_time, most_heap = job["ceiling"]
    text = f"≤ {most_time * 1e3:g} ms, ≤ {most_heap / 1e6:g} MB peak"
    if not run:
        return text
    met = 1.0 / run["items_per_second"] <= most_time and run[job["peak_counter"]] <= most_heap
    return f"{text} {'met' if met else 'not met'}"


# Hostile shapes: at most this cost per input byte at the largest size, and
# at most this growth of it from the smallest size to the largest.
MOST_NS_PER_BYTE = 50.0
MOST_GROWTH = 1.3


def hostile_table(runs):
    """Runs with a "shape" label and an input_bytes counter, grouped by
    benchmark and shape, sizes ascending."""
    groups = {}
    for run in runs:
        if "input_bytes" not in run or "bytes_per_second" not in run:
            continue
        base = run["name"].split("/")[0]
        groups.setdefault((base, run.get("label", "")), []).append(run)
    lines = [
        "| benchmark | shape | input sizes | ns per input byte at each size | largest ÷ smallest "
        "| ≤ 50 ns/byte at the largest, within 1.3 |",
        "|---|---|---|---|---|---|",
    ]
    for (base, shape), group in sorted(groups.items()):
        group.sort(key=lambda r: r["input_bytes"])
        per_byte = [1e9 / r["bytes_per_second"] for r in group]
        sizes = " / ".join(size_text(r["input_bytes"]) for r in group)
        costs = " / ".join(f"{c:.3g}" for c in per_byte)
        growth = per_byte[-1] / per_byte[0]
        verdict = "yes" if per_byte[-1] <= MOST_NS_PER_BYTE and growth <= MOST_GROWTH else "no"
        lines.append(f"| {base} | {shape} | {sizes} | {costs} | {growth:.2f} | {verdict} |")
    return "\n".join(lines)


def size_text(n):
    if n >= 1 << 20:
        return f"{n / (1 << 20):.1f} MiB"
    if n >= 1 << 10:
        return f"{n / (1 << 10):.0f} KiB"
    return f"{n:.0f} B"


def memory_table(runs):
    run = find(runs, r"^BM_RoadPeakHeap")
    if not run:
        return "whole-road memory: missing (memory_bench not built or no corpus)"
    rows = [
        ("messages", f"{run['messages']:.0f}"),
        ("median message size", size_text(run["median_bytes"])),
        ("largest message", size_text(run["max_bytes"])),
        ("peak heap ÷ message size, median", f"{run['factor_median']:.2f}"),
        ("peak heap ÷ message size, 90th percentile", f"{run['factor_p90']:.2f}"),
        ("peak heap ÷ message size, largest", f"{run['factor_max']:.2f}"),
        ("peak heap ÷ message size, largest among messages from 4 KiB",
         f"{run['factor_max_from_4k']:.2f}"),
        ("peak heap of the largest message ÷ its size", f"{run['factor_of_largest']:.2f}"),
        ("largest peak heap", size_text(run["peak_max"])),
    ]
    lines = ["| whole road over the corpus | figure |", "|---|---|"]
    lines += [f"| {a} | {b} |" for a, b in rows]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hostile", action="store_true")
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("results", nargs="+")
    args = parser.parse_args()
    runs = load(args.results)
    if args.hostile:
        print(hostile_table(runs))
    elif args.memory:
        print(memory_table(runs))
    else:
        print(throughput_table(runs))


if __name__ == "__main__":
    main()
