// Body decoding: the cost of the multipart walk on hostile bodies against
// their number of parts (1x, 4x, 16x) and their nesting, and the whole pipeline
// of the real messages of the corpus (header lines, encoded words, message
// date, body) in messages and megabytes per second, beside GMime (parse the
// message, take the text of its first text part) and Python's email package
// (bench/body_python.py, run at the end of this program).  The like-for-like
// pipeline also converts the body's line ends to CR LF inside the timing and
// decodes the From, To, Subject and Date on both sides, over all messages,
// those under 8 KiB and those from 8 KiB.  The large-body rows show a 50 MB
// base64 text body: mailview's time and peak heap, GMime's time to decode
// the same part; 50 MB HTML bodies (a newsletter whose tags close, and one
// whose style sheet never closes) in utf-8, iso-8859-1 and base64 show
// mailview's time and peak heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mailview/mime.h"
#include "mime/decoders.h"
#include "host_controls.h"
#include "quorcsock.h"

#ifdef MAILVIEW_HAVE_GMIME
#include <gmime/gmime.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace fs = std::filesystem;

namespace {

// ---- hostile bodies -----------------------------------------------------------

enum Shape {
    kUntyped,     // parts without Content-Type, one Content-Type at the very end
    kNoHeaderEnd, // text parts whose header never ends
    kNoCharset,   // text parts without charset, each naming a transfer encoding
    kSiblings,    // multiparts with the same lower-case boundary, one after the other
    kRewalked,    // every part a multipart of the same boundary, the last one broken
};
const char *const shape_names[] = {"untyped", "no-header-end", "no-charset", "siblings",
                                   "rewalked"};

std::string hostile_body(Shape shape, int parts) {
    std::string body;
    for (int i = 0; i < parts; ++i) {
        switch (shape) {
        case kUntyped:
            body += "--b\r\nX-Part: " + std::to_string(i) + "\r\n\r\ntext\r\n";
            break;
        case kNoHeaderEnd:
            body += "--b\r\nContent-Type: text/plain; charset=utf-8\r\nX: y\r\n";
            break;
        case kNoCharset:
            body +=
                "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nx\r\n";
            break;
        case kSiblings:
            body += "--b\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n--c\r\n"
                    "Content-Type: image/png\r\n\r\nPNG\r\n--c--\r\n";
            break;
        case kRewalked:
            body += "--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
            break;
        }
    }
    if (shape == kUntyped) body += "--b\r\nContent-Type: text/plain; charset=utf-8\r\n";
    if (shape == kRewalked) body += "--b\r\nContent-Type: image/png\r\n";
    return body;
}

void walk_once(std::string &body, const char *delimiter) {
    char *start = nullptr;
    int length = 0, encoding = 0, kind = 0, charset = 0, state = 0;
    benchmark::DoNotOptimize(mime_walk_parts(&start, body.data(), delimiter, &length, &encoding, 1,
                                             &kind, &charset, &state));
    benchmark::DoNotOptimize(start);
}

void BM_WalkHostile(benchmark::State &state) {
    auto shape = static_cast<Shape>(state.range(0));
    int parts = static_cast<int>(state.range(1));
    std::string body = hostile_body(shape, parts);
    for (auto _ : state) walk_once(body, "--b");
    state.SetItemsProcessed(state.iterations() * parts);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.SetLabel(shape_names[shape]);
    state.counters["input_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_WalkHostile)
    ->ArgsProduct({{kUntyped, kNoHeaderEnd, kNoCharset, kSiblings, kRewalked},
                   {2500, 10000, 40000}})
    ->Unit(benchmark::kMicrosecond);

// A chain of nested multiparts, `levels` deep, with the text at the bottom.
void BM_WalkNesting(benchmark::State &state) {
    int levels = static_cast<int>(state.range(0));
    std::string body;
    for (int i = 0; i < levels; ++i)
        body += "--L" + std::to_string(i) + "X\r\nContent-Type: multipart/mixed; boundary=L" +
                std::to_string(i + 1) + "X\r\n\r\n";
    body += "--L" + std::to_string(levels) +
            "X\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n";
    for (auto _ : state) walk_once(body, "--L0X");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.SetLabel("nesting");
    state.counters["input_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_WalkNesting)->Arg(1)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

// ---- the corpus -----------------------------------------------------------------

fs::path corpus_dir() {
    if (const char *env = std::getenv("MAILVIEW_CORPUS")) return env;
    return fs::path(MAILVIEW_SOURCE_DIR) / ".." / "shared" / "corpus";
}

// The messages of the corpus, one string each (mbox files split at "From ").
const std::vector<std::string> &corpus() {
    static std::vector<std::string> messages = [] {
        std::vector<std::string> out;
        fs::path dir = corpus_dir();
        if (!fs::is_directory(dir)) return out;
        for (const auto &entry : fs::recursive_directory_iterator(dir)) {
            std::string name = fs::relative(entry.path(), dir).string();
            if (!entry.is_regular_file() || name.rfind("LICENSES", 0) == 0 || name == "README.md" ||
                name == "INDEX.tsv" || name == "index.py")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            std::string file = text.str();
            if (file.rfind("From ", 0) != 0) {
                out.push_back(file);
                continue;
            }
            for (size_t start = 0; start < file.size();) {
                size_t next = file.find("\nFrom ", start);
                size_t end = next == std::string::npos ? file.size() : next + 1;
                std::string message = file.substr(start, end - start);
                out.push_back(message.substr(message.find('\n') + 1));
                start = end;
            }
        }
        return out;
    }();
    return messages;
}

int64_t corpus_bytes() {
    int64_t total = 0;
    for (const std::string &m : corpus()) total += static_cast<int64_t>(m.size());
    return total;
}

// The body of a message with CRLF line ends.
std::string body_with_crlf(const char *body) {
    std::string out;
    for (const char *p = body; *p; ++p) {
        if (*p == '\n' && (p == body || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    return out;
}

// Where the body of a message begins: after its first empty line.
size_t body_offset(const std::string &message) {
    size_t lf = message.find("\n\n"), crlf = message.find("\r\n\r\n");
    return std::min(lf == std::string::npos ? message.size() : lf + 2,
                    crlf == std::string::npos ? message.size() : crlf + 4);
}

// A message as the device's mail program holds it: the raw text in a
// writable buffer, and the body with CRLF line ends, as on the wire.
struct Held {
    std::vector<char> raw; // NUL-terminated
    std::string body;
};

const std::vector<Held> &held_corpus() {
    static std::vector<Held> held = [] {
        std::vector<Held> out;
        for (const std::string &message : corpus()) {
            Held h;
            h.raw.assign(message.begin(), message.end());
            h.raw.push_back('\0');
            h.body = body_with_crlf(message.c_str() + body_offset(message));
            out.push_back(std::move(h));
        }
        return out;
    }();
    return held;
}

// Parses the header lines of text up to its first empty line, each ended by
// a NUL for the time of its parsing.
void parse_header_lines(mailhdr *header, char *text) {
    for (char *line = text; *line;) {
        char *lf = std::strchr(line, '\n');
        char *next = lf ? lf + 1 : line + std::strlen(line);
        char *end = lf && lf > line && lf[-1] == '\r' ? lf - 1 : lf ? lf : next;
        if (end == line) return;
        char saved = *end;
        *end = '\0';
        mailhdr_parseline(header, line);
        *end = saved;
        line = next;
    }
}

// The whole pipeline of one message, whose body is the allocator block body
// (released here).
void mailview_pipeline(Held &message, char *body) {
    mailhdr *header = mailhdr_alloc();
    parse_header_lines(header, message.raw.data());
    mailhdr_mimedecode(header);
    mailhdr_compute_date(header);
    mime_message record{};
    record.header = header;
    record.body = body;
    mime_decode_body(&record, 1, "");
    benchmark::DoNotOptimize(record.body);
    mime_free_buffer(&record.body);
    mailhdr_free(header);
}

void BM_CorpusMailview(benchmark::State &state) {
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    mailhdr_init();
    std::vector<Held> messages = held_corpus();
    for (auto _ : state)
        for (Held &message : messages)
            mailview_pipeline(message, slab_dstrdup(message.body.c_str(), "bench", __LINE__));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus().size()));
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_CorpusMailview)->Unit(benchmark::kMillisecond);

// The physical reference: copying every message once.
void BM_CorpusMemcpy(benchmark::State &state) {
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    std::vector<char> out(static_cast<size_t>(corpus_bytes()) + 1);
    for (auto _ : state) {
        char *to = out.data();
        for (const std::string &message : corpus()) {
            std::memcpy(to, message.data(), message.size());
            to += message.size();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus().size()));
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_CorpusMemcpy)->Unit(benchmark::kMillisecond);

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
}

// Peak heap of the whole pipeline against the message size, by the host
// allocator's own accounting (small messages show the fixed cost of the
// header object and the body's output block, hence the figure from 4 KiB): the most bytes held in
// live blocks at once during the pipeline, beyond those held before it (the caller's body block
// included there: it is the message, not the pipeline's).
void BM_PipelinePeakHeap(benchmark::State &state) {
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    mailhdr_init();
    std::vector<Held> messages = held_corpus();
    std::vector<double> factors, sizes;
    double peak_max = 0, factor_of_largest = 0, largest = 0, factor_from_4k = 0;
    for (auto _ : state) {
        for (Held &message : messages) {
            char *body = slab_dstrdup(message.body.c_str(), "bench", __LINE__);
            size_t before = slab_test_live_bytes();
            slab_test_reset_peak();
            mailview_pipeline(message, body);
            auto peak = static_cast<double>(slab_test_peak_bytes() - before);
            auto size = static_cast<double>(message.raw.size() - 1);
            if (size == 0) continue;
            factors.push_back(peak / size);
            sizes.push_back(size);
            peak_max = std::max(peak_max, peak);
            if (size > largest) largest = size, factor_of_largest = peak / size;
            if (size >= 4096) factor_from_4k = std::max(factor_from_4k, peak / size);
        }
    }
    state.counters["messages"] = static_cast<double>(factors.size());
    state.counters["median_bytes"] = quantile(sizes, 0.5);
    state.counters["max_bytes"] = largest;
    state.counters["factor_median"] = quantile(factors, 0.5);
    state.counters["factor_p90"] = quantile(factors, 0.9);
    state.counters["factor_max"] = quantile(factors, 1.0);
    state.counters["factor_of_largest"] = factor_of_largest;
    state.counters["factor_max_from_4k"] = factor_from_4k;
    state.counters["peak_max"] = peak_max;
}
BENCHMARK(BM_PipelinePeakHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

// Long runs of blank lines in a plain text body, against their length.
void BM_BodyBlankLinesHostile(benchmark::State &state) {
    mailhdr_init();
    mailhdr *header = mailhdr_alloc();
    char content_type[] = "Content-Type: text/plain; charset=utf-8";
    mailhdr_parseline(header, content_type);
    std::string body = "start\r\n";
    auto size = static_cast<size_t>(64 * 1024 * state.range(0));
    while (body.size() < size) body += "\r\n  \r\n\t\r\n";
    body += "end\r\n";
    for (auto _ : state) {
        mime_message record{};
        record.header = header;
        record.body = slab_dstrdup(body.c_str(), "bench", __LINE__);
        mime_decode_body(&record, 1, "");
        benchmark::DoNotOptimize(record.body);
        mime_free_buffer(&record.body);
    }
    mailhdr_free(header);
    state.SetLabel("blank-lines");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.counters["input_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_BodyBlankLinesHostile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// ---- like for like: line ends converted, header fields decoded ---------------

constexpr size_t kSmallMessage = 8 * 1024;

// The corpus messages of one size class: 0 all, 1 under 8 KiB, 2 from 8 KiB.
std::vector<size_t> messages_of_class(int size_class) {
    std::vector<size_t> chosen;
    const std::vector<std::string> &all = corpus();
    for (size_t i = 0; i < all.size(); ++i) {
        bool small = all[i].size() < kSmallMessage;
        if (size_class == 0 || (size_class == 1) == small) chosen.push_back(i);
    }
    return chosen;
}

int64_t bytes_of(const std::vector<size_t> &chosen) {
    int64_t total = 0;
    for (size_t i : chosen) total += static_cast<int64_t>(corpus()[i].size());
    return total;
}

void label_class(benchmark::State &state, const std::vector<size_t> &chosen) {
    static const char *const names[] = {"all", "under 8 KiB", "from 8 KiB"};
    state.SetLabel(names[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chosen.size()));
    state.SetBytesProcessed(state.iterations() * bytes_of(chosen));
}

// A new allocator block holding the text with every lone LF made CR LF, as
// a caller that reads mail with LF line ends must hand it to the library:
// sixteen bytes at a time up to the next LF where the processor has SSE2,
// else eight at a time while they hold none.  A sixteen-byte store ends by
// out + 2 * (p - text) + 16, within the 2n + 1 bytes while p + 16 <= end.
char *crlf_block(const char *text, size_t n) {
    auto *out = static_cast<char *>(slab_dmalloc(2 * n + 1, "bench", __LINE__));
    char *to = out;
    const char *p = text, *end = text + n;
#ifdef __SSE2__
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        auto lf =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), bytes);
        unsigned k = lf ? static_cast<unsigned>(__builtin_ctz(lf)) : 16;
        p += k;
        to += k;
        if (!lf) continue;
        if (p == text || p[-1] != '\r') *to++ = '\r';
        *to++ = *p++;
    }
#endif
    while (p < end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Au;
            if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
                std::memcpy(to, p, 8);
                to += 8;
                p += 8;
                continue;
            }
        }
        if (*p == '\n' && (p == text || p[-1] != '\r')) *to++ = '\r';
        *to++ = *p++;
    }
    *to = '\0';
    return out;
}

void BM_PipelineLikeForLikeMailview(benchmark::State &state) {
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    mailhdr_init();
    std::vector<size_t> chosen = messages_of_class(static_cast<int>(state.range(0)));
    std::vector<Held> messages = held_corpus();
    // Where each body begins, as the caller knows from the header lines it
    // has split.
    std::vector<size_t> bodies;
    for (const std::string &raw : corpus()) bodies.push_back(body_offset(raw));
    for (auto _ : state)
        for (size_t i : chosen) {
            const std::string &raw = corpus()[i];
            mailview_pipeline(messages[i], crlf_block(raw.data() + bodies[i], raw.size() - bodies[i]));
        }
    label_class(state, chosen);
}
BENCHMARK(BM_PipelineLikeForLikeMailview)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- a large body ---------------------------------------------------------------

constexpr size_t kLargeBody = 50 * 1000 * 1000;

// A text body of about 50 MB in base64, lines of 76 characters.
const std::string &large_base64_body() {
    static const std::string body = [] {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string prose = "Sehr geehrte Damen und Herren, anbei die Unterlagen. ";
        std::string out;
        out.reserve(kLargeBody + kLargeBody / 38);
        uint32_t v = 0;
        size_t line = 0;
        for (size_t i = 0; out.size() < kLargeBody; ++i) {
            v = v << 8 | static_cast<unsigned char>(prose[i % prose.size()]);
            if (i % 3 != 2) continue;
            for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
            if ((line += 4) == 76) {
                out += "\r\n";
                line = 0;
            }
        }
        return out;
    }();
    return body;
}

// Times mime_decode_body over a copy of body under the header lines given
// and records the peak heap of the call (the platform slab's test accounting,
// the caller's body block not counted).
void large_body_row(benchmark::State &state, std::vector<std::string> lines,
                    const std::string &body) {
    mailhdr_init();
    mailhdr *header = mailhdr_alloc();
    for (std::string &line : lines) mailhdr_parseline(header, line.data());
    size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mime_message record{};
        record.header = header;
        record.body = static_cast<char *>(slab_dmalloc(body.size() + 1, "bench", __LINE__));
        std::memcpy(record.body, body.c_str(), body.size() + 1);
        size_t before = slab_test_live_bytes();
        slab_test_reset_peak();
        state.ResumeTiming();
        mime_decode_body(&record, 1, "");
        state.PauseTiming();
        peak = std::max(peak, slab_test_peak_bytes() - before);
        mime_free_buffer(&record.body);
        state.ResumeTiming();
    }
    mailhdr_free(header);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

void BM_LargeBodyMailview(benchmark::State &state) {
    large_body_row(
        state,
        {"Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: base64"},
        large_base64_body());
}
BENCHMARK(BM_LargeBodyMailview)->Unit(benchmark::kMillisecond)->UseRealTime();

// Base64 of bytes in lines of 76 characters.
std::string base64_lines(const std::string &bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + bytes.size() / 28 + 8);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
        if (i % 57 == 54) out += "\r\n";
    }
    return out;
}

// An HTML body of about size bytes: a newsletter whose tags all close (a style
// sheet, tables of articles with links, references, accented letters in
// the charset's own bytes), or the same behind a "<style>" that never
// closes, so that its search reads to the end of the text.
enum HtmlBody { kNewsletter, kUnclosedStyle };
const char *const html_body_names[] = {"newsletter", "unclosed-style"};

std::string large_html_body(HtmlBody shape, bool latin1, size_t size) {
    const std::string umlaut = latin1 ? "\xE4" : "\xC3\xA4";
    std::string out = shape == kUnclosedStyle ? "<html><head><style>p{}\r\n"
                                              : "<html><head><style>td{padding:0}</style>"
                                                "</head><body>\r\n";
    out.reserve(size + 256);
    for (int i = 0; out.size() < size; ++i) {
        std::string n = std::to_string(i);
        out += "<table class=\"article\"><tr><td><a href=\"https://news.example/a/" + n +
               "\">Artikel " + n + "</a></td></tr><tr><td><p>Gr" + umlaut +
               "n &amp; sch&ouml;n: " + n + " Leser&nbsp;fanden den Beitrag lesenswert.</p>" +
               "<br><img src=\"x.png\"></td></tr></table>\r\n";
    }
    return out + "</body></html>\r\n";
}

void BM_LargeHtmlBodyMailview(benchmark::State &state) {
    const auto shape = static_cast<HtmlBody>(state.range(0));
    const int encoding = static_cast<int>(state.range(1)); // 0 utf-8, 1 iso-8859-1, 2 base64
    const char *const labels[] = {"utf-8 8bit", "iso-8859-1 8bit", "utf-8 base64"};
    // The base64 body is about 50 MB once encoded.
    std::string body =
        large_html_body(shape, encoding == 1, encoding == 2 ? kLargeBody / 4 * 3 : kLargeBody);
    if (encoding == 2) body = base64_lines(body);
    large_body_row(
        state,
        {encoding == 1 ? "Content-Type: text/html; charset=iso-8859-1"
                       : "Content-Type: text/html; charset=utf-8",
         encoding == 2 ? "Content-Transfer-Encoding: base64" : "Content-Transfer-Encoding: 8bit"},
        body);
    state.SetLabel(std::string(html_body_names[shape]) + ", " + labels[encoding]);
}
BENCHMARK(BM_LargeHtmlBodyMailview)
    ->ArgsProduct({{kNewsletter, kUnclosedStyle}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// HTML bodies whose searches read to their end, decoded and converted a
// piece at a time (iso-8859-1 8bit, utf-8 base64), against their size: an
// unclosed style sheet before each of many tags, unclosed comments, a "<"
// without ">", and one tag as long as the body (which is kept whole).
void BM_HtmlBodyHostile(benchmark::State &state) {
    static const char *const shapes[] = {"unclosed_style", "unclosed_comments", "lt_without_gt",
                                         "one_long_tag"};
    static const char *const units[] = {"<style><p>", "<!-- x>", "<", "v"};
    const auto shape = static_cast<size_t>(state.range(0));
    const bool base64 = state.range(1) == 1;
    auto size = static_cast<size_t>(64 * 1024 * state.range(2));
    std::string html = shape == 3 ? "<p title=\"" : "";
    while (html.size() < (base64 ? size / 4 * 3 : size)) html += units[shape];
    if (shape == 3) html += "\">x";
    const std::string body = base64 ? base64_lines(html) : html;
    large_body_row(
        state,
        {base64 ? "Content-Type: text/html; charset=utf-8"
                : "Content-Type: text/html; charset=iso-8859-1",
         base64 ? "Content-Transfer-Encoding: base64" : "Content-Transfer-Encoding: 8bit"},
        body);
    state.SetLabel(std::string(shapes[shape]) + (base64 ? ", utf-8 base64" : ", iso-8859-1 8bit"));
    state.counters["input_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_HtmlBodyHostile)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {1, 4, 16}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// What mime_decode_body spends on releasing the caller's body block alone:
// the host allocator hands a block of 50 MB back to the system.
void BM_LargeBodyRelease(benchmark::State &state) {
    const std::string &body = large_base64_body();
    for (auto _ : state) {
        state.PauseTiming();
        auto *block = static_cast<char *>(slab_dmalloc(body.size() + 1, "bench", __LINE__));
        std::memcpy(block, body.c_str(), body.size() + 1);
        state.ResumeTiming();
        slab_cbcontext_free(block, "bench", __LINE__);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_LargeBodyRelease)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef MAILVIEW_HAVE_GMIME
GMimeObject *first_text_part(GMimeObject *object) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            if (GMimeObject *found = first_text_part(g_mime_multipart_get_part(multipart, i)))
                return found;
        return nullptr;
    }
    return GMIME_IS_TEXT_PART(object) ? object : nullptr;
}

// The decoded From, To and Subject and the date of a parsed message.
void gmime_header_fields(GMimeMessage *parsed) {
    benchmark::DoNotOptimize(g_mime_message_get_subject(parsed));
    for (InternetAddressList *list :
         {g_mime_message_get_from(parsed), g_mime_message_get_to(parsed)}) {
        char *text = list ? internet_address_list_to_string(list, nullptr, FALSE) : nullptr;
        benchmark::DoNotOptimize(text);
        g_free(text);
    }
    if (GDateTime *date = g_mime_message_get_date(parsed)) benchmark::DoNotOptimize(date);
}

void gmime_pipeline(const std::string &message, bool header_fields = false) {
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *parsed = g_mime_parser_construct_message(parser, nullptr);
    if (parsed) {
        if (header_fields) gmime_header_fields(parsed);
        GMimeObject *top = g_mime_message_get_mime_part(parsed);
        if (GMimeObject *part = top ? first_text_part(top) : nullptr) {
            char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
            benchmark::DoNotOptimize(text);
            g_free(text);
        }
        g_object_unref(parsed);
    }
    g_object_unref(parser);
    g_object_unref(stream);
}

void BM_CorpusGMime(benchmark::State &state) {
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    g_mime_init();
    for (auto _ : state)
        for (const std::string &message : corpus()) gmime_pipeline(message);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus().size()));
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_CorpusGMime)->Unit(benchmark::kMillisecond);

void BM_PipelineLikeForLikeGMime(benchmark::State &state) {
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    g_mime_init();
    std::vector<size_t> chosen = messages_of_class(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (size_t i : chosen) gmime_pipeline(corpus()[i], true);
    label_class(state, chosen);
}
BENCHMARK(BM_PipelineLikeForLikeGMime)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_LargeBodyGMime(benchmark::State &state) {
    g_mime_init();
    const std::string message = "Content-Type: text/plain; charset=iso-8859-1\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" +
                                large_base64_body();
    for (auto _ : state) gmime_pipeline(message);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(large_base64_body().size()));
}
BENCHMARK(BM_LargeBodyGMime)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Python's email package over the same corpus, timed by its own script.
// scripts/bench.sh times Python itself and sets MAILVIEW_BENCH_SUITE.
void run_python_peer() {
    if (std::getenv("MAILVIEW_BENCH_SUITE")) return;
    fs::path script = fs::path(MAILVIEW_SOURCE_DIR) / "bench" / "body_python.py";
    if (corpus().empty() || !fs::exists(script)) return;
    std::string command = "python3 '" + script.string() + "' '" + corpus_dir().string() + "'";
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "python peer failed\n");
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    run_python_peer();
    return 0;
}
