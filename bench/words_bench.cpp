// Encoded words: header values per second through mailhdr_mimedecode and
// through the word decoder alone, beside GMime's header text decoder, over
// the varied values of bench/make_inputs.py (100,000 distinct values in
// eight charsets, then the corpus's own encoded-word values), each value
// seen once before any is seen again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_controls.h"
#include "inputs.h"
#include "mailhdr/header_store.h"
#include "mime/decoders.h"

#ifdef MAILVIEW_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

const bench::Lines &values() {
    static const bench::Lines v = bench::input_lines("words.txt");
    return v;
}

// The values one iteration takes, in order from where the last one ended.
constexpr size_t kChunk = 1024;

struct Cursor {
    size_t next = 0;
    int64_t items = 0, bytes = 0;
    // The indexes of the next kChunk values.
    template <typename Visit> void take(Visit visit) {
        for (size_t k = 0; k < kChunk; ++k) {
            visit(next);
            ++items;
            bytes += static_cast<int64_t>(values().length(next));
            next = next + 1 == values().size() ? 0 : next + 1;
        }
    }
    void count(benchmark::State &state) const {
        state.SetItemsProcessed(items);
        state.SetBytesProcessed(bytes);
    }
};

bool have_values(benchmark::State &state) {
    if (!values().empty()) return true;
    state.SkipWithError("no inputs (bench/make_inputs.py)");
    return false;
}

// Field numbers the values are stored under, one value each, as in a real
// header: Subject, From, To, Cc, Reply-To, Sender, Keywords, Comment.
constexpr unsigned kValueFields[] = {4, 3, 6, 7, 8, 5, 21, 22};
constexpr size_t kFieldsPerHeader = sizeof kValueFields / sizeof kValueFields[0];
static_assert(kChunk % kFieldsPerHeader == 0);

// Headers of the next values, made outside the timing, since decoding
// rewrites the values in place.
void BM_MailviewHeaderDecode(benchmark::State &state) {
    if (!have_values(state)) return;
    mailhdr_init();
    std::vector<mailhdr *> headers(kChunk / kFieldsPerHeader);
    Cursor cursor;
    for (auto _ : state) {
        state.PauseTiming();
        for (mailhdr *&header : headers) header = mailhdr_alloc();
        size_t k = 0;
        cursor.take([&](size_t i) {
            mailhdr_set_string(headers[k / kFieldsPerHeader], kValueFields[k % kFieldsPerHeader],
                               values().at(i));
            ++k;
        });
        state.ResumeTiming();
        for (mailhdr *header : headers) mailhdr_mimedecode(header);
        state.PauseTiming();
        for (mailhdr *header : headers) mailhdr_free(header);
        state.ResumeTiming();
    }
    cursor.count(state);
}
BENCHMARK(BM_MailviewHeaderDecode);

void BM_MailviewDecodeWords(benchmark::State &state) {
    if (!have_values(state)) return;
    // The decoder writes into its input and puts every byte back.
    bench::Lines copies = values();
    Cursor cursor;
    for (auto _ : state) {
        cursor.take([&](size_t i) {
            char *out = mime_decode_words(&copies.text[copies.starts[i]]);
            benchmark::DoNotOptimize(out);
            slab_cbcontext_free(out, "bench", __LINE__);
        });
    }
    cursor.count(state);
}
BENCHMARK(BM_MailviewDecodeWords);

// The physical reference: copying the same values.
void BM_MemcpyWords(benchmark::State &state) {
    if (!have_values(state)) return;
    size_t longest = 0;
    for (size_t i = 0; i < values().size(); ++i) longest = std::max(longest, values().length(i));
    std::vector<char> out(longest + 1);
    Cursor cursor;
    for (auto _ : state) {
        cursor.take([&](size_t i) {
            std::memcpy(out.data(), values().at(i), values().length(i) + 1);
            benchmark::ClobberMemory();
        });
    }
    cursor.count(state);
}
BENCHMARK(BM_MemcpyWords);

// Many encoded words in one value, against its size (64 KiB times 1, 4, 16):
// the time per input byte should stay flat.
const char *const hostile_units[] = {
    "=?utf-8?q?ab?= ",                // adjacent words: the blanks between them vanish
    "x =?iso-8859-1?q?=E4=F6?= ",     // words between text, converted by table
    "=?utf-8?b?w6TDtsO8?= ",          // adjacent base64 words
    "=?unknown?q?a?= =?utf-8?x?a?= ", // unknown charset and unknown letter
};
const char *const hostile_names[] = {"adjacent_q", "q_between_text", "adjacent_b",
                                     "unknown_charset_letter"};

void BM_DecodeWordsHostile(benchmark::State &state) {
    std::string value;
    auto size = static_cast<size_t>(64 * 1024 * state.range(1));
    while (value.size() < size) value += hostile_units[state.range(0)];
    std::string copy = value;
    for (auto _ : state) {
        char *out = mime_decode_words(&copy[0]);
        if (!out) state.SkipWithError("no result");
        benchmark::DoNotOptimize(out);
        slab_cbcontext_free(out, "bench", __LINE__);
    }
    state.SetLabel(hostile_names[state.range(0)]);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(value.size()));
    state.counters["input_bytes"] = static_cast<double>(value.size());
}
BENCHMARK(BM_DecodeWordsHostile)->ArgsProduct({{0, 1, 2, 3}, {1, 4, 16}});

#ifdef MAILVIEW_HAVE_GMIME
void BM_GMimeHeaderDecodeText(benchmark::State &state) {
    if (!have_values(state)) return;
    g_mime_init();
    // Keep one converter per charset open, so that GMime's converter cache
    // does not load the charset modules again for every value.
    std::vector<iconv_t> held;
    for (const char *cs : {"utf-8", "iso-8859-1", "iso-8859-2", "iso-8859-15", "iso-8859-9",
                           "windows-1250", "windows-1252", "iso-8859-16"})
        held.push_back(g_mime_iconv_open("UTF-8", cs));
    GMimeParserOptions *options = g_mime_parser_options_get_default();
    Cursor cursor;
    for (auto _ : state) {
        cursor.take([&](size_t i) {
            char *out = g_mime_utils_header_decode_text(options, values().at(i));
            benchmark::DoNotOptimize(out);
            g_free(out);
        });
    }
    for (iconv_t cd : held) g_mime_iconv_close(cd);
    cursor.count(state);
}
BENCHMARK(BM_GMimeHeaderDecodeText);
#endif

} // namespace

BENCHMARK_MAIN();
