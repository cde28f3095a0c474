// Dates per second of date_to_time over a mix of realistic mail dates, beside
// the date parsers of GMime and VMime when they are installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "mailview/mailhdr.h"

#ifdef MAILVIEW_HAVE_GMIME
#include <gmime/gmime.h>
#endif
#ifdef MAILVIEW_HAVE_VMIME
#include <vmime/vmime.hpp>
#endif

namespace {

// Dates as they stand in Date fields and after the ';' of Received fields.
const char *const dates[] = {
    "Tue, 15 Nov 2016 08:12:31 +0100",
    "Mon, 2 Jan 2006 03:04:05 +0100",
    "Wed, 01 Jan 2020 10:00:00 +0000",
    "Thu, 29 Feb 2024 23:59:59 -0800",
    "Fri, 13 Mar 2015 12:30:45 +0530",
    "Sat, 31 Dec 2022 18:00:00 GMT",
    "Sun, 07 Jul 2019 06:45:12 -0400 (EDT)",
    "Mon, 10 Oct 2011 14:22:01 +0200 (CEST)",
    "12 Aug 2018 09:15:00 +0000",
    "Tue, 4 Apr 2017 17:05:33 PST",
    "Wed, 21 Jun 2023 11:11:11 +0100",
    "Thu, 05 Sep 2013 20:40:50 -0500",
    "Fri, 18 May 2012 07:07:07 UT",
    "Sat, 26 Nov 2016 03:33:03 +0900",
    "Sun, 14 Feb 2021 16:16:16 -0300",
    "Mon, 30 Jan 2006 00:00:59 EST",
};
constexpr size_t date_count = sizeof dates / sizeof dates[0];

void BM_date_to_time(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(date_to_time(dates[i]));
        i = (i + 1) % date_count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_date_to_time);

#ifdef MAILVIEW_HAVE_GMIME
void BM_gmime_header_decode_date(benchmark::State &state) {
    g_mime_init();
    size_t i = 0;
    for (auto _ : state) {
        GDateTime *date = g_mime_utils_header_decode_date(dates[i]);
        benchmark::DoNotOptimize(date);
        if (date) g_date_time_unref(date);
        i = (i + 1) % date_count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_gmime_header_decode_date);
#endif

#ifdef MAILVIEW_HAVE_VMIME
void BM_vmime_datetime_parse(benchmark::State &state) {
    // The texts are made std::strings once, outside the timed loop.
    std::string texts[date_count];
    for (size_t k = 0; k < date_count; ++k) texts[k] = dates[k];
    vmime::datetime date;
    size_t i = 0;
    for (auto _ : state) {
        date.parse(texts[i]);
        benchmark::DoNotOptimize(date.getYear());
        i = (i + 1) % date_count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_vmime_datetime_parse);
#endif

} // namespace

BENCHMARK_MAIN();
