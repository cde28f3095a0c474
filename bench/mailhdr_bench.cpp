// Cost of parsing hostile headers against their size: many continuation
// lines, repeated Subject lines, Received lines, unknown fields of a few
// names, or up to a million short unknown fields of as many names.  The
// time per line should stay flat from N to 16N lines; the peak heap per
// input byte is reported beside it.
#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
