// Encoded words: header values per second through mailhdr_mimedecode for
// typical subjects and address lines, beside GMime's header text decoder.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mime/decoders.h"

#ifdef MAILVIEW_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

// Typical values, about 72 bytes each on average.
const std::vector<std::string> &values() {
    static const std::vector<std::string> v = {
        "=?UTF-8?Q?Einladung_zur_Jahresversammlung_am_F=C3=BCnften?=",
        "=?iso-8859-1?Q?Gr=FC=DFe_aus_M=FCnchen_und_sch=F6ne_Feiertage?=",
        "=?utf-8?B?V2ljaHRpZ2U6IMOEbmRlcnVuZyBkZXIgw5ZmZm51bmdzemVpdGVu?=",
        "Re: =?ISO-8859-2?Q?Zam=F3wienie_nr_4711_zosta=B3o_wys=B3ane?=",
        "=?utf-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen.mueller@example.de>",
        "=?windows-1252?Q?Ren=E9e_Fran=E7ois?= <renee@example.fr>, bob@example.org",
        "Quarterly report for the second half of the year, plain ASCII only",
        "=?UTF-8?B?0J/RgNC40LLQtdGCINC40Lcg0JzQvtGB0LrQstGL?= =?UTF-8?B?IQ==?=",
    };
    return v;
}

size_t total_bytes() {
    size_t n = 0;
    for (const std::string &v : values()) n += v.size();
    return n;
}

// Field numbers the typical values are stored under, one value each, as in
// a real header: Subject, From, To, Cc, Reply-To, Sender, Keywords, Comment.
constexpr unsigned kValueFields[] = {4, 3, 6, 7, 8, 5, 21, 22};

// Headers of the typical values, made outside the timing: each run decodes
// a batch of fresh headers, since decoding rewrites the values in place.
void BM_MailviewHeaderDecode(benchmark::State &state) {
    mailhdr_init();
    constexpr size_t kBatch = 64;
    static_assert(sizeof kValueFields / sizeof kValueFields[0] == 8);
    std::vector<mailhdr *> headers(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        for (mailhdr *&header : headers) {
            header = mailhdr_alloc();
            for (size_t i = 0; i < values().size(); ++i)
                mailhdr_set_string(header, kValueFields[i % 8], values()[i].c_str());
        }
        state.ResumeTiming();
        for (mailhdr *header : headers) mailhdr_mimedecode(header);
        state.PauseTiming();
        for (mailhdr *header : headers) mailhdr_free(header);
        state.ResumeTiming();
    }
    auto per_run = static_cast<int64_t>(kBatch);
    state.SetItemsProcessed(state.iterations() * per_run * static_cast<int64_t>(values().size()));
    state.SetBytesProcessed(state.iterations() * per_run * static_cast<int64_t>(total_bytes()));
}
BENCHMARK(BM_MailviewHeaderDecode);

void BM_MailviewDecodeWords(benchmark::State &state) {
    std::vector<std::string> copies = values();
    for (auto _ : state) {
        for (std::string &v : copies) {
            char *out = mime_decode_words(v.data());
            benchmark::DoNotOptimize(out);
            slab_cbcontext_free(out, "bench", __LINE__);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total_bytes()));
}
BENCHMARK(BM_MailviewDecodeWords);

// The physical reference: copying the same values.
void BM_MemcpyWords(benchmark::State &state) {
    char out[256];
    for (auto _ : state) {
        for (const std::string &v : values()) {
            std::memcpy(out, v.data(), v.size() + 1);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total_bytes()));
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
    g_mime_init();
    // Keep one converter per charset open, so that GMime's converter cache
    // does not load the charset modules again for every value.
    std::vector<iconv_t> held;
    for (const char *cs : {"utf-8", "iso-8859-1", "iso-8859-2", "windows-1252"})
        held.push_back(g_mime_iconv_open("UTF-8", cs));
    GMimeParserOptions *options = g_mime_parser_options_get_default();
    for (auto _ : state) {
        for (const std::string &v : values()) {
            char *out = g_mime_utils_header_decode_text(options, v.c_str());
            benchmark::DoNotOptimize(out);
            g_free(out);
        }
    }
    for (iconv_t cd : held) g_mime_iconv_close(cd);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total_bytes()));
}
BENCHMARK(BM_GMimeHeaderDecodeText);
#endif

} // namespace

BENCHMARK_MAIN();
