// Throughput of the conversion to UTF-8, in bytes of input per second, for
// 8 MiB texts in four charsets, beside memcpy of the same bytes, glibc iconv
// and ICU's ucnv_convertEx when installed.
#include <benchmark/benchmark.h>
#include <cstring>
#include <iconv.h>
#include <malloc.h>
#include <string>

#include "host_controls.h"
#include "prose.h"
#include "utf8/utf8.h"

#ifdef MAILVIEW_HAVE_ICU
#include <unicode/ucnv.h>
#endif

namespace {

struct Text {
    const char *name; // iconv and ICU name
    int charset;
    const std::vector<const char *> *words;
};

const Text texts[] = {
    {"ISO-8859-1", CHARSET_ISO_8859_1, &bench::german_words},
    {"ISO-8859-2", CHARSET_ISO_8859_2, &bench::polish_words},
    {"windows-1252", CHARSET_WINDOWS_1252, &bench::windows_1252_words},
    {"UTF-8", CHARSET_UTF8, &bench::german_words},
};

const std::string &input(const Text &t) {
    static std::string made[4];
    std::string &text = made[&t - texts];
    if (text.empty()) text = bench::recode(bench::prose(*t.words, bench::mib8), t.name);
    return text;
}

void report(benchmark::State &state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// One block of the first capacity the body decoding gives a conversion,
// reused for every run.
void BM_mailview(benchmark::State &state, const Text *t) {
    const std::string &in = input(*t);
    uint32_t first = static_cast<uint32_t>(3 * (in.size() + 1) / 2 + 1);
    for (auto _ : state) {
        uint32_t capacity = first;
        char *block = static_cast<char *>(slab_dmalloc(capacity, "bench", __LINE__));
        char *cursor = block;
        int r =
            charset_to_utf8(in.c_str(), t->charset, &block, &cursor, &capacity, in.size(), nullptr);
        benchmark::DoNotOptimize(r);
        slab_cbcontext_free(block, "bench", __LINE__);
    }
    report(state, in.size());
}

void BM_memcpy(benchmark::State &state, const Text *t) {
    const std::string &in = input(*t);
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        std::memcpy(&out[0], in.data(), in.size());
        benchmark::ClobberMemory();
    }
    report(state, in.size());
}

void BM_iconv(benchmark::State &state, const Text *t) {
    const std::string &in = input(*t);
    std::string out(in.size() * 3 + 1, '\0');
    iconv_t cd = iconv_open("UTF-8", t->name);
    for (auto _ : state) {
        char *i = const_cast<char *>(in.data()), *o = &out[0];
        size_t il = in.size(), ol = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &i, &il, &o, &ol));
    }
    iconv_close(cd);
    report(state, in.size());
}

#ifdef MAILVIEW_HAVE_ICU
void BM_icu(benchmark::State &state, const Text *t) {
    const std::string &in = input(*t);
    std::string out(in.size() * 3 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UConverter *from = ucnv_open(t->name, &status);
    UConverter *to = ucnv_open("UTF-8", &status);
    UChar pivot[4096];
    for (auto _ : state) {
        char *o = &out[0];
        const char *i = in.data();
        UChar *ps = pivot, *pt = pivot;
        status = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &o, o + out.size(), &i, i + in.size(), pivot, &ps, &pt,
                       pivot + 4096, true, true, &status);
        benchmark::DoNotOptimize(o);
    }
    ucnv_close(from);
    ucnv_close(to);
    report(state, in.size());
}
#endif

void register_all() {
    for (const Text &t : texts) {
        std::string name = t.name;
        benchmark::RegisterBenchmark((name + "/mailview").c_str(), BM_mailview, &t)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/memcpy").c_str(), BM_memcpy, &t)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/iconv").c_str(), BM_iconv, &t)
            ->Unit(benchmark::kMillisecond);
#ifdef MAILVIEW_HAVE_ICU
        benchmark::RegisterBenchmark((name + "/icu").c_str(), BM_icu, &t)
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

} // namespace

int main(int argc, char **argv) {
    // Keep the large blocks in the heap between runs, so that each run does
    // not pay for fresh pages from the kernel (the peers write into one
    // buffer).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
