// Dates per second of date_to_time over the varied dates of
// bench/make_inputs.py (100,000 distinct dates in the forms mail has, then
// the corpus's Date values), each seen once before any is seen again, beside
// the date parsers of GMime and VMime when they are installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "inputs.h"
#include "mailview/mailhdr.h"

#ifdef MAILVIEW_HAVE_GMIME
#include <gmime/gmime.h>
#endif
#ifdef MAILVIEW_HAVE_VMIME
#include <vmime/vmime.hpp>
#endif

namespace {

const bench::Lines &dates() {
    static const bench::Lines d = bench::input_lines("dates.txt");
    return d;
}

// Runs parse on the index of every date in turn, one a benchmark iteration.
template <typename Parse> void over_dates(benchmark::State &state, Parse parse) {
    const bench::Lines &all = dates();
    if (all.empty()) {
        state.SkipWithError("no inputs (bench/make_inputs.py)");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        parse(i);
        i = i + 1 == all.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_date_to_time(benchmark::State &state) {
    over_dates(state, [](size_t i) { benchmark::DoNotOptimize(date_to_time(dates().at(i))); });
}
BENCHMARK(BM_date_to_time);

// The physical reference: copying the same texts.
void BM_memcpy_dates(benchmark::State &state) {
    char out[256];
    over_dates(state, [&out](size_t i) {
        std::memcpy(out, dates().at(i), std::min(dates().length(i) + 1, sizeof out));
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_memcpy_dates);

#ifdef MAILVIEW_HAVE_GMIME
void BM_gmime_header_decode_date(benchmark::State &state) {
    g_mime_init();
    over_dates(state, [](size_t i) {
        GDateTime *date = g_mime_utils_header_decode_date(dates().at(i));
        benchmark::DoNotOptimize(date);
        if (date) g_date_time_unref(date);
    });
}
BENCHMARK(BM_gmime_header_decode_date);
#endif

#ifdef MAILVIEW_HAVE_VMIME
void BM_vmime_datetime_parse(benchmark::State &state) {
    // Each date parsed where it stands in the one string of all of them.
    vmime::datetime date;
    over_dates(state, [&date](size_t i) {
        size_t start = dates().starts[i];
        date.parse(dates().text, start, start + dates().length(i));
        benchmark::DoNotOptimize(date.getYear());
    });
}
BENCHMARK(BM_vmime_datetime_parse);
#endif

} // namespace

BENCHMARK_MAIN();
