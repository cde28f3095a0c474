#!/usr/bin/env python3
"""Makes the tables of scripts/bench.sh from Google Benchmark JSON files.

  python3 bench/report.py [--hostile] [--memory] RESULT.json...

Without a flag: one table of throughput per job, for this library, memcpy over
the same bytes and every peer, with the ratios and the goals.  --hostile: the
cost per input byte of each hostile shape at its sizes.  --memory: peak heap
against message size over the corpus.  Tables are Markdown.  A benchmark that
is not in the results (peer not installed, program not built) is reported as
missing; that is never an error.

A result file named NAME.K.json holds repetition K of its program (the
others count as repetition 0).  scripts/bench.sh runs every program once per
repetition, so the rows of one repetition were measured close together in
time.  Each row shows the median over the repetitions and their spread (half
the range from the slowest to the fastest, against the median); a ratio is
the median of the ratios of the two rows within each repetition, with the
least and the greatest of them, and a goal is judged on that median.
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
            ("mailview, through the header", OURS, r"^BM_MailviewHeaderDecode$"),
            ("mailview, the decoder alone", EXTRA, r"^BM_MailviewDecodeWords$"),
            ("memcpy", MEMCPY, r"^BM_MemcpyWords$"),
            ("GMime", PEER, r"^BM_GMimeHeaderDecodeText$"),
            ("Python email.header", PEER, r"^python/words/"),
        ],
        "goals": [("GMime", 5.0)],
        "extra_goals": [("mailview, the decoder alone", "GMime", 7.0, "decoder alone")],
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
            ("mailview", OURS, r"^BM_HtmlToTextCorpus$"),
            ("memcpy", MEMCPY, r"^BM_MemcpyCorpusPage$"),
            ("lynx -dump", PEER, (r"^BM_PeerProcess/0/0/", r"^BM_PeerProcess/0/1/")),
            ("w3m -dump", PEER, (r"^BM_PeerProcess/1/0/", r"^BM_PeerProcess/1/1/")),
            ("html2text", PEER, (r"^BM_PeerProcess/2/0/", r"^BM_PeerProcess/2/1/")),
        ],
        "goals": [("lynx -dump", 10.0)],
        "size_counter": "page_bytes",
    },
    {
        "job": "whole pipeline, corpus",
        "unit": "items",
        "item": "message",
        "rows": [
            ("mailview", OURS, r"^BM_CorpusMailview$"),
            ("memcpy", MEMCPY, r"^BM_CorpusMemcpy$"),
            ("GMime", PEER, r"^BM_CorpusGMime$"),
            ("Python email", PEER, r"^python/pipeline/"),
        ],
        "goals": [("GMime", 5.0), ("Python email", 100.0)],
    },
] + [
    {
        "job": "whole pipeline, like for like, " + name,
        "unit": "items",
        "item": "message",
        "rows": [
            ("mailview", OURS, rf"^BM_PipelineLikeForLikeMailview/{arg}$"),
            ("GMime", PEER, rf"^BM_PipelineLikeForLikeGMime/{arg}$"),
        ],
        "goals": [("GMime", 15.0)],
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
] + [
    {
        "job": f"50 MB HTML body, {shape}, {encoding}",
        "unit": "items",
        "item": "body",
        "rows": [
            ("mailview", OURS, rf"^BM_LargeHtmlBodyMailview/{shape_arg}/{encoding_arg}/"),
        ],
        "peak_counter": "peak_heap_bytes",
        **({"ceiling": (5e-3, 1e6)} if shape_arg == 0 else {}),
    }
    for shape_arg, shape in ((0, "closed tags"), (1, "a `<style>` that never closes"))
    for encoding_arg, encoding in ((0, "utf-8 8bit"), (1, "iso-8859-1 8bit"), (2, "utf-8 base64"))
] + [
    {
        "job": "mailview --list, Maildir of 10,000 files",
        "unit": "items",
        "item": "folder",
        "rows": [
            ("mailview, 1 job", OURS, r"^BM_MaildirListMailview/jobs:1$"),
            ("mailview, a job per processor", EXTRA, r"^BM_MaildirListMailview/jobs:N$"),
            ("mblaze mscan", PEER, r"^mblaze/mscan$"),
        ],
        "goals": [("mblaze mscan", 2.0)],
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
        "speedup": "mailview, a job per processor",
    },
]

UNAVAILABLE = "not available"


def repetition_of(path):
    """K of a file named NAME.K.json, else 0."""
    match = re.search(r"\.(\d+)\.json$", path)
    return int(match.group(1)) if match else 0


def load(paths):
    """The runs of every repetition: {repetition: [run, ...]}."""
    repetitions = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as error:
            print(f"report: {path}: {error}", file=sys.stderr)
            continue
        runs = repetitions.setdefault(repetition_of(path), [])
        for run in data.get("benchmarks", []):
            # A script that times whole processes in rounds of its own
            # reports the median of its rounds.
            measured = run.get("run_type", "iteration") == "iteration" or \
                run.get("aggregate_name") == "median"
            if measured and not run.get("error_occurred"):
                runs.append(run)
    return repetitions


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


def rate_key(job):
    return "bytes_per_second" if job["unit"] == "bytes" else "items_per_second"


def rate(runs, job, pattern, ours):
    """Bytes or items per second in one repetition, or None when the
    benchmark is missing."""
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
    if not run:
        return None
    # A whole process timed once an item has its time alone.
    return run.get(rate_key(job), 1.0 / seconds(run) if job["unit"] == "items" else None)


def known(value):
    return isinstance(value, float) and value == value


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


class Row:
    """One implementation of a job over the repetitions: its rate in each
    (None where it is missing) and, where the job's own row is there too,
    the ratio of the two in the same repetition."""

    def __init__(self, job, pattern, repetitions):
        self.rates, self.ratios, self.ours_runs = [], [], []
        ours_pattern = next(p for _, role, p in job["rows"] if role == OURS)
        for runs in repetitions.values():
            ours_run = find(runs, ours_pattern)
            ours = rate(runs, job, ours_pattern, ours_run) if ours_run else None
            ours = ours if known(ours) else None
            value = rate(runs, job, pattern, ours_run)
            if ours_run:
                self.ours_runs.append(ours_run)
            if value == UNAVAILABLE:
                self.rates.append(UNAVAILABLE)
                continue
            if known(value):
                self.rates.append(value)
                if ours:
                    self.ratios.append(ours / value)
            elif value is not None:
                self.rates.append(float("nan"))

    def value(self):
        """The median rate, UNAVAILABLE, nan, or None when missing."""
        measured = [r for r in self.rates if known(r)]
        if measured:
            return median(measured)
        if UNAVAILABLE in self.rates:
            return UNAVAILABLE
        return float("nan") if self.rates else None

    def spread(self):
        measured = [r for r in self.rates if known(r)]
        if len(measured) < 2:
            return ""
        return f"± {50 * (max(measured) - min(measured)) / median(measured):.0f} %"

    def ratio(self):
        return median(self.ratios) if self.ratios else None

    def ratio_text(self):
        if not self.ratios:
            return ""
        if len(self.ratios) == 1:
            return f"{self.ratios[0]:.2f}"
        return f"{median(self.ratios):.2f} ({min(self.ratios):.2f}–{max(self.ratios):.2f})"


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


def judged(ratio, wanted):
    text = f"≥ {wanted:g}"
    return f"{text} {'met' if ratio >= wanted else 'not met'}" if ratio is not None else text


def ratio_between(job, repetitions, faster, slower):
    """Median over the repetitions of the rate of the row labelled faster
    over the rate of the row labelled slower, or None."""
    patterns = {label: pattern for label, _, pattern in job["rows"]}
    ratios = []
    for runs in repetitions.values():
        ours_run = find(runs, patterns[faster])
        top, bottom = (rate(runs, job, patterns[label], ours_run) for label in (faster, slower))
        if known(top) and known(bottom):
            ratios.append(top / bottom)
    return (median(ratios), min(ratios), max(ratios)) if ratios else None


def goal_text(job, label, role, row, ours, repetitions):
    goals = dict(job.get("goals", []))
    parts = []
    if label in goals:
        parts.append(judged(row.ratio(), goals[label]))
    # Goals of another of this library's rows against this one: "decoder
    # alone ≥ 7: 6.95 (6.81–7.10) not met".
    for faster, slower, wanted, name in job.get("extra_goals", []):
        if label == slower:
            found = ratio_between(job, repetitions, faster, slower)
            shown = f": {found[0]:.2f} ({found[1]:.2f}–{found[2]:.2f})" if found else ""
            verdict = (" met" if found[0] >= wanted else " not met") if found else ""
            parts.append(f"{name} ≥ {wanted:g}{shown}{verdict}")
    if role == OURS and "floor" in job:
        met = "met" if ours and ours >= job["floor"] else "not met"
        parts.append(f"≥ {job['floor'] / 1e9:g} GB/s {met}")
    if role == OURS and "ceiling" in job:
        parts.append(ceiling_goal(job, row.ours_runs))
    if job.get("speedup") == label:
        found = ratio_between(job, repetitions, label, next(
            l for l, r, _ in job["rows"] if r == OURS))
        if found:
            parts.append(f"no goal; measured {found[0]:.2f} × 1 job ({found[1]:.2f}–{found[2]:.2f})")
    return "; ".join(parts)


def throughput_table(repetitions):
    lines = [
        "| job | implementation | throughput (median) | spread | mailview's speed ÷ this "
        "(median, least–greatest) | goal |",
        "|---|---|---|---|---|---|",
    ]
    for job in JOBS:
        ours_pattern = next(p for _, role, p in job["rows"] if role == OURS)
        ours_row = Row(job, ours_pattern, repetitions)
        ours = ours_row.value() if known(ours_row.value()) else None
        first = True
        for label, role, pattern in job["rows"]:
            row = Row(job, pattern, repetitions)
            ratio = row.ratio_text() if role != OURS else ""
            goal = goal_text(job, label, role, row, ours, repetitions)
            if role == OURS and "peak_counter" in job and row.ours_runs:
                peak = max(run[job["peak_counter"]] for run in row.ours_runs)
                label += f", peak heap {size_text(peak)}"
            name = job["job"] if first else ""
            first = False
            shown = show_rate(row.value(), job["unit"], job.get("item", "item"))
            lines.append(f"| {name} | {label} | {shown} | {row.spread()} | {ratio} | {goal} |")
    return "\n".join(lines)


def ceiling_goal(job, runs):
    """At most so many seconds per item (the median) and so many bytes of
    peak heap (the greatest) over the repetitions."""
    most_time, most_heap = job["ceiling"]
    text = f"≤ {most_time * 1e3:g} ms, ≤ {most_heap / 1e6:g} MB peak"
    if not runs:
        return text
    per_item = median([1.0 / run["items_per_second"] for run in runs])
    met = per_item <= most_time and max(run[job["peak_counter"]] for run in runs) <= most_heap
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
    run = find(runs, r"^BM_PipelinePeakHeap")
    if not run:
        return "whole-pipeline memory: missing (memory_bench not built or no corpus)"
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
    lines = ["| whole pipeline over the corpus | figure |", "|---|---|"]
    lines += [f"| {a} | {b} |" for a, b in rows]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hostile", action="store_true")
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("results", nargs="+")
    args = parser.parse_args()
    repetitions = load(args.results)
    first = repetitions[min(repetitions)] if repetitions else []
    if args.hostile:
        print(hostile_table(first))
    elif args.memory:
        print(memory_table(first))
    else:
        print(throughput_table(repetitions))


if __name__ == "__main__":
    main()
