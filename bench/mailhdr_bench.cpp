// Cost of parsing hostile headers against their size: many continuation
// lines, repeated Subject lines, Received lines, unknown fields of a few
// names, or up to a million short unknown fields of as many names.  The
// time per line should stay flat from N to 16N lines; the peak heap per
// input byte is reported beside it.  A second benchmark gives the memory that
// a header of many short fields keeps for each entry, beyond the text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"

namespace {

enum Shape { kContinuation, kRepeatedSubject, kReceived, kUnknown, kShortUnknown };

std::vector<std::string> hostile_lines(Shape shape, size_t count) {
    std::vector<std::string> lines;
    lines.reserve(count + 1);
    lines.emplace_back("Subject: start");
    for (size_t i = 0; i < count; ++i) {
        switch (shape) {
        case kContinuation:
            lines.emplace_back("\tcontinued " + std::to_string(i));
            break;
        case kRepeatedSubject:
            lines.emplace_back("Subject: again " + std::to_string(i));
            break;
        case kReceived:
            lines.emplace_back("Received: from h" + std::to_string(i) + " by mx");
            break;
        case kUnknown:
            lines.emplace_back("X-Junk-" + std::to_string(i % 7) + ": value");
            break;
        case kShortUnknown:
            lines.emplace_back("X" + std::to_string(i) + ": v");
            break;
        }
    }
    return lines;
}

void BM_ParseHostileHeader(benchmark::State &state) {
    mailhdr_init();
    auto shape = static_cast<Shape>(state.range(0));
    std::vector<std::string> lines = hostile_lines(shape, static_cast<size_t>(state.range(1)));
    size_t bytes = 0;
    for (const std::string &line : lines) bytes += line.size();
    size_t before = slab_test_live_bytes();
    slab_test_reset_peak();
    for (auto _ : state) {
        mailhdr *header = mailhdr_alloc();
        for (std::string &line : lines) mailhdr_parseline(header, line.data());
        benchmark::DoNotOptimize(header);
        mailhdr_free(header);
    }
    state.counters["peak_per_byte"] =
        static_cast<double>(slab_test_peak_bytes() - before) / static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.counters["input_bytes"] = static_cast<double>(bytes);
    static const char *names[] = {"continuation", "repeated-subject", "received", "unknown",
                                  "short-unknown"};
    state.SetLabel(names[shape]);
}

BENCHMARK(BM_ParseHostileHeader)
    ->ArgsProduct({{kContinuation, kRepeatedSubject, kReceived, kUnknown}, {6250, 25000, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHostileHeader)
    ->ArgsProduct({{kShortUnknown}, {62500, 250000, 1000000}})
    ->Unit(benchmark::kMillisecond);

// Headers of a million entries of one short line each: an unknown field
// ("X-A: b") and a known field whose every line is an entry ("Received: b").
const char *const kShortEntryLines[] = {"X-A: b", "Received: b"};

int count_entry(void *, mailhdr_fld *) {
    return 1;
}

// What the header keeps per entry beyond the text of its line (name and
// value, whose NULs take the place of the colon and blank): "requested" by
// the allocator's own count of the bytes asked for, "footprint" by malloc's
// count of the bytes in use, which adds the allocator's record in front of
// each block, the rounding of a block to its slot size and the chunks' unused
// slots.  The allocator keeps freed slots for the next blocks, so the
// footprint is that of the first header in the process: run one row per
// process (--benchmark_filter=BM_ShortEntryMemory/0/ and /1/).
void BM_ShortEntryMemory(benchmark::State &state) {
    mailhdr_init();
    const char *line = kShortEntryLines[state.range(0)];
    auto count = static_cast<size_t>(state.range(1));
    std::vector<std::string> lines(count, line);
    // Google Benchmark calls the function several times: only its first
    // header in the process counts for the footprint.
    static double footprint = 0;
    static bool first = true;
    double requested = 0;
    for (auto _ : state) {
        size_t before = slab_test_live_bytes();
        size_t in_use_before = mallinfo2().uordblks;
        mailhdr *header = mailhdr_alloc();
        for (std::string &text : lines) mailhdr_parseline(header, text.data());
        size_t kept = slab_test_live_bytes() - before;
        size_t in_use = mallinfo2().uordblks - in_use_before;
        auto entries = static_cast<double>(mailhdr_mapflds(header, nullptr, count_entry));
        double text = static_cast<double>(count * std::string(line).size());
        requested = (static_cast<double>(kept) - text) / entries;
        if (first) footprint = (static_cast<double>(in_use) - text) / entries;
        first = false;
        mailhdr_free(header);
    }
    state.counters["requested_per_entry"] = requested;
    state.counters["footprint_per_entry"] = footprint;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
    state.SetLabel(line);
}

BENCHMARK(BM_ShortEntryMemory)->ArgsProduct({{0, 1}, {1000000}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
