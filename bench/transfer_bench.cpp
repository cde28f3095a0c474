// Throughput of the transfer decoders, in bytes of encoded input per second,
// beside memcpy of the same bytes and GMime's decoders when installed.
#include <benchmark/benchmark.h>
#include <cstring>
#include <malloc.h>
#include <random>
#include <string>

#include "host_controls.h"
#include "mime/decoders.h"
#include "prose.h"

#ifdef MAILVIEW_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

// 8 MiB of random bytes in base64, CR LF after every 76 characters.
const std::string &base64_input() {
    // Built on the first call and kept. The benchmarks fetch it before their timed loop, so making
    // the text is not measured.
    static const std::string text = [] {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::mt19937 random(64);
        std::string data(bench::mib8, '\0');
        for (char &c : data) c = static_cast<char>(random());
        std::string out;
        // Four characters per 3 bytes plus CR LF per 57 bytes (one 76-character line). The 8 spare
        // bytes cover the last group, which the rounded-down division leaves out.
        out.reserve(data.size() / 3 * 4 + data.size() / 57 * 2 + 8);
        size_t column = 0;
        for (size_t i = 0; i < data.size(); i += 3) {
            uint32_t bits = uint32_t(uint8_t(data[i])) << 16;
            // 8388608 is not a multiple of 3: the last group has n = 2.
            size_t n = data.size() - i < 3 ? data.size() - i : 3;
            if (n > 1) bits |= uint32_t(uint8_t(data[i + 1])) << 8;
            if (n > 2) bits |= uint8_t(data[i + 2]);
            // n bytes fill n + 1 characters and the rest is padding, so n = 2 gives three letters
            // and one "=".
            for (size_t k = 0; k < 4; ++k)
                out += k <= n ? alphabet[(bits >> (18 - 6 * k)) & 63] : '=';
            // Equality is enough because 76 is a multiple of 4, so column cannot step over it.
            if ((column += 4) == 76) {
                out += "\r\n";
                column = 0;
            }
        }
        return out;
    }();
    return text;
}

// 8 MiB of German UTF-8 prose in quoted-printable: bytes from 0x80 and "="
// escaped, soft line breaks before 76 columns.  In header form blanks are
// written as "_".
std::string qp_encode(const std::string &text, bool header) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    size_t column = 0;
    // Unsigned, so that bytes from 0x80 compare as large values and c >> 4 stays a valid index
    // into hex.
    for (unsigned char c : std::string(text)) {
        // Line breaks of the text pass through unescaped and restart the column count.
        if (c == '\r' || c == '\n') {
            out += static_cast<char>(c);
            column = 0;
            continue;
        }
        // In header form "_" stands for a blank, so a literal underscore has to be escaped there.
        bool escape = c >= 0x80 || c == '=' || (header && c == '_');
        // Column 75 is the last for text, leaving the 76th for the "=" of the soft break. An
        // escape at column 73 would end at 76, so the break goes first and its three characters
        // stay together.
        if (column + (escape ? 3 : 1) > 75) {
            out += "=\r\n";
            column = 0;
        }
        if (escape) {
            out += '=';
            // High digit first: "ü" is C3 BC in UTF-8 and becomes "=C3=BC", six columns.
            out += hex[c >> 4];
            out += hex[c & 15];
            column += 3;
        } else {
            out += header && c == ' ' ? '_' : static_cast<char>(c);
            ++column;
        }
    }
    return out;
}

const std::string &german_prose() {
    static const std::string text = bench::prose(bench::german_words, bench::mib8);
    return text;
}

// The first call builds both forms, whichever is asked for, from the same prose, so their timings
// are comparable.
const std::string &qp_input(bool header) {
    static const std::string body = qp_encode(german_prose(), false);
    static const std::string head = qp_encode(german_prose(), true);
    return header ? head : body;
}

// Counts encoded input, not decoded output, which puts decoders and memcpy on the same scale.
void report(benchmark::State &state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_base64_mailview(benchmark::State &state) {
    const std::string &in = base64_input();
    for (auto _ : state) {
        char *out = mime_decode_base64(in.c_str());
        benchmark::DoNotOptimize(out);
        // Freed inside the loop, so the time includes releasing the result as well as decoding.
        slab_cbcontext_free(out, "bench", __LINE__);
    }
    report(state, in.size());
}

void BM_base64_memcpy(benchmark::State &state) {
    const std::string &in = base64_input();
    // Allocated before the loop, so the reference measures the copy alone.
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        std::memcpy(&out[0], in.data(), in.size());
        // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
        benchmark::ClobberMemory();
    }
    report(state, in.size());
}

// header_mode picks both the input form and the decoder's mode, so the two cannot disagree.
void qp_mailview(benchmark::State &state, int header_mode) {
    const std::string &in = qp_input(header_mode);
    for (auto _ : state) {
        char *out = mime_decode_qp(in.c_str(), header_mode);
        benchmark::DoNotOptimize(out);
        slab_cbcontext_free(out, "bench", __LINE__);
    }
    report(state, in.size());
}
void BM_qp_body_mailview(benchmark::State &state) {
    qp_mailview(state, 0);
}
void BM_qp_header_mailview(benchmark::State &state) {
    qp_mailview(state, 1);
}

void BM_qp_memcpy(benchmark::State &state) {
    const std::string &in = qp_input(false);
    std::string out(in.size(), '\0');
    for (auto _ : state) {
        std::memcpy(&out[0], in.data(), in.size());
        benchmark::ClobberMemory();
    }
    report(state, in.size());
}

#ifdef MAILVIEW_HAVE_GMIME
using GmimeStep = size_t (*)(const unsigned char *, size_t, unsigned char *, int *, guint32 *);

void gmime(benchmark::State &state, const std::string &in, GmimeStep step) {
    std::string out(in.size() + 8, '\0');
    for (auto _ : state) {
        // Decoder state that the step function carries from call to call. Resetting it makes each
        // run a fresh decode of the whole input.
        int s = 0;
        guint32 save = 0;
        size_t n = step(reinterpret_cast<const unsigned char *>(in.data()), in.size(),
                        reinterpret_cast<unsigned char *>(&out[0]), &s, &save);
        benchmark::DoNotOptimize(n);
    }
    report(state, in.size());
}
void BM_base64_gmime(benchmark::State &state) {
    gmime(state, base64_input(), g_mime_encoding_base64_decode_step);
}
void BM_qp_body_gmime(benchmark::State &state) {
    gmime(state, qp_input(false), g_mime_encoding_quoted_decode_step);
}
BENCHMARK(BM_base64_gmime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qp_body_gmime)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_base64_mailview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_base64_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qp_body_mailview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qp_header_mailview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qp_memcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Keep 8 MiB blocks in the heap between runs, so that each run does not
    // pay for fresh pages from the kernel (the peers write into one buffer).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Builds the prose and both quoted-printable forms before any benchmark starts.
    const std::string &body = qp_input(false);
    size_t escaped = 0;
    // Same test as qp_encode in body form. It counts bytes, so "ü" adds two.
    for (unsigned char c : german_prose()) escaped += c >= 0x80 || c == '=';
    std::printf("quoted-printable input: %zu bytes; %.1f%% of the %zu bytes of prose escaped\n",
                body.size(),
                100.0 * static_cast<double>(escaped) / static_cast<double>(german_prose().size()),
                german_prose().size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
