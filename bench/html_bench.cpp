// HTML to text: html_to_text on every text/html part of the corpus in turn
// (bench/make_inputs.py: about 900 KiB of real mail HTML in some 150 parts),
// beside lynx -dump, w3m -dump and html2text on the same parts in one page
// when they are installed (whole processes, so subtract their run on the
// tiny page), and the cost of hostile shapes against input size (1x, 4x,
// 16x).  A generated newsletter page can be written for measuring
// other programs by hand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "host_controls.h"
#include "html/html.h"
#include "inputs.h"

// Times html_to_text over the corpus parts and over made-up inputs of one repeated fragment, and
// times other converters as child processes. The corpus is read once into a function-local static.
// A copy of it without the NULs gives the byte count for the rates, the text of the memcpy
// reference and the temporary file the child processes read. The seeded generator and the helpers
// that take it serve the newsletter page, which main builds for --write-page and which no
// benchmark reads. The environ declared here is handed to posix_spawnp, so the children inherit
// this process's environment.
extern char **environ;

namespace {

// Deterministic filler so that the page is the same on every run.
struct Lcg {
    // The helpers share one generator by reference, so adding or removing a single draw changes
    // all the random text after it.
    uint32_t state = 12345;
    uint32_t next(uint32_t bound) {
        // The product wraps modulo 2^32, where the low bits repeat after very short cycles, so the
        // low eight are shifted out before the remainder is taken. The first call gives state
        // 3554416254, shifted 13884438, and with bound 24 the result 6, which picks "Rabatt". The
        // bound must not be zero.
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    }
};

const char *const words[] = {"Angebot", "Woche",     "neue",    "Kollektion", "jetzt",  "entdecken",
                             "Rabatt",  "bis",       "Sommer",  "Garten",     "für",    "alle",
                             "Kunden",  "schnell",   "sichern", "Versand",    "gratis", "ab",
                             "Bestell", "Übersicht", "Rezepte", "Tipps",      "und",    "Ideen"};

std::string sentence(Lcg &rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        // No separator is drawn before the first word, so n words take 2n - 1 draws. About one
        // separator in nine is an entity, which gives a converter something to decode inside
        // running text.
        if (i) s += rng.next(9) == 0 ? " &amp; " : " ";
        s += words[rng.next(sizeof words / sizeof words[0])];
    }
    return s;
}

std::string tracking_url(Lcg &rng) {
    // The prefix of 44 characters and 180 random ones make 224. The alphabet has exactly 64
    // characters, none of which needs escaping inside a quoted attribute.
    std::string url = "https://click.news.example.com/ls/click?upn=";
    for (int i = 0; i < 180; ++i)
        url += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[rng.next(64)];
    return url;
}

// The articles use only the classes col-0 to col-9; the other rules are there for their bulk.
std::string style_sheet() {
    std::string css = "<style type=\"text/css\">\n";
    for (int i = 0; i < 160; ++i) {
        css += "  .col-" + std::to_string(i) + " { width:100% !important; max-width:600px; ";
        css += "font-family:Helvetica,Arial,sans-serif; line-height:150%; color:#333333; }\n";
        css += "  @media only screen and (max-width:480px) { .col-" + std::to_string(i) +
               " td { display:block !important; padding:0 10px !important; } }\n";
    }
    return css + "</style>\n";
}

// The leading blank lets this follow a tag name or another attribute directly. It is a plain
// array, so callers wrap it in std::string where its neighbour in a sum is a literal, since two
// arrays cannot be added.
const char td_style[] = " style=\"padding:0;margin:0;border-collapse:collapse;mso-line-height-"
                        "rule:exactly;font-family:Helvetica,Arial,sans-serif;font-size:14px;"
                        "line-height:21px;color:#333333;text-align:left\"";

// Three products side by side, each an image link and a short caption, with
// the background image markup that one mail program needs.
std::string product_row(Lcg &rng) {
    // To an ordinary HTML parser this opening and the matching end at the return are each one
    // whole comment. The rect and textbox opened here are closed there, so the two must change
    // together.
    std::string r = "<!--[if gte mso 9]><v:rect xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                    "fill=\"true\" stroke=\"false\" style=\"width:600px;height:220px\"><v:fill "
                    "type=\"tile\" src=\"https://img.example.com/bg.png\" color=\"#f4f4f4\"/>"
                    "<v:textbox inset=\"0,0,0,0\"><![endif]-->\n<table role=\"presentation\" "
                    "width=\"100%\"><tr>";
    for (int i = 0; i < 3; ++i) {
        r += "<td width=\"33%\" valign=\"top\"" + std::string(td_style) + "><a href=\"" +
             tracking_url(rng) + "\"><img src=\"https://img.example.com/p/" +
             std::to_string(rng.next(100000)) + ".jpg\" width=\"180\" alt=\"\" style=\"display:" +
             "block;border:0\"></a><p style=\"margin:4px 0\">" + sentence(rng, 2) +
             "<br><b>19,99&nbsp;EUR</b></p></td>";
    }
    return r + "</tr></table>\n<!--[if gte mso 9]></v:textbox></v:rect><![endif]-->\n";
}

std::string article(Lcg &rng, int i) {
    std::string a =
        "<!--[if mso]><table role=\"presentation\" width=\"600\"><tr><td><![endif]-->\n";
    // The number ties the table to a style_sheet rule, so it has to stay below the 160 rules
    // written there.
    a += "<table role=\"presentation\" class=\"col-" + std::to_string(i) +
         "\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td" + td_style +
         ">\n";
    a += "<table role=\"presentation\" width=\"100%\"><tr><td" + std::string(td_style) + ">";
    a += "<a href=\"" + tracking_url(rng) + "\" target=\"_blank\"><img src=\"https://img.example." +
         "com/newsletter/2024/" + std::to_string(i) + "/hero.jpg\" width=\"600\" height=\"300\" " +
         "alt=\"\" style=\"display:block;border:0;outline:none;text-decoration:none\"></a>";
    a += "</td></tr><tr><td" + std::string(td_style) +
         "><h2 style=\"margin:0 0 8px 0;font-size:" + "22px\">" + sentence(rng, 5) + "</h2>\n";
    a += "<p style=\"margin:0 0 12px 0\">" + sentence(rng, 14) + ".&nbsp;" + sentence(rng, 5) +
         " &auml;&ouml;&uuml; &quot;" + sentence(rng, 3) + "&quot;.</p>\n";
    a += "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\"><tr><td bgcolor=\"#e6" +
         std::string("0000\" style=\"border-radius:4px\"><a href=\"") + tracking_url(rng) +
         "\" style=\"display:inline-block;padding:12px 24px;color:#ffffff;text-decoration:" +
         "none;font-weight:bold\">Mehr erfahren&nbsp;&raquo;</a></td></tr></table>\n";
    // This closes the inner table only; the product row lands in the outer cell, which the next
    // line closes.
    a += "</td></tr></table>\n" + product_row(rng);
    a += "</td></tr></table>\n<!--[if mso]></td></tr></table><![endif]-->\n";
    a += "<table role=\"presentation\" width=\"100%\"><tr><td height=\"24\" style=\"font-size:" +
         std::string("24px;line-height:24px\">&nbsp;</td></tr></table>\n");
    return a;
}

// A newsletter of the usual build: head with a large style sheet, hidden
// preheader, table layout with inline styles, tracking links, footer.
const std::string &newsletter() {
    // The generator is created inside the initializer, so the page depends on nothing drawn
    // elsewhere and is built only if asked for.
    static const std::string page = [] {
        Lcg rng;
        std::string p = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\n";
        p += "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>\n";
        p += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";
        p += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
        p += "<title>Newsletter</title>\n" + style_sheet() + "</head>\n<body style=\"margin:0\">\n";
        p += "<div style=\"display:none;max-height:0;overflow:hidden\">" + sentence(rng, 12);
        for (int i = 0; i < 60; ++i) p += "&zwnj;&nbsp;";
        p += "</div>\n<center>\n";
        for (int i = 0; i < 10; ++i) p += article(rng, i);
        p += "<table role=\"presentation\" width=\"100%\"><tr><td" + std::string(td_style) +
             "><p>Sie erhalten diese E-Mail, weil Sie sich angemeldet haben.<br>";
        p += "<a href=\"" + tracking_url(rng) + "\">Abmelden</a> | <a href=\"" + tracking_url(rng) +
             "\">Im Browser ansehen</a><br>Beispiel GmbH, Musterstra&szlig;e "
             "1, 12345 Musterstadt</p></td></tr></table>\n</center>\n";
        p += "<img src=\"https://open.example.com/o.gif\" width=\"1\" height=\"1\" alt=\"\">\n";
        return p + "</body></html>\n";
    }();
    return page;
}

// The parts, each ended by a NUL, one after the other.
const std::string &corpus_parts() {
    static const std::string parts = bench::input_text("html_parts");
    return parts;
}

// The same parts as one page, for the peers.
const std::string &corpus_page() {
    static const std::string page = [] {
        std::string p = corpus_parts();
        // With the separators gone, the size counts HTML bytes only.
        p.erase(std::remove(p.begin(), p.end(), '\0'), p.end());
        return p;
    }();
    return page;
}

void BM_HtmlToTextCorpus(benchmark::State &state) {
    const std::string &parts = corpus_parts();
    if (parts.empty()) {
        state.SkipWithError("no inputs (bench/make_inputs.py)");
        return;
    }
    size_t out_bytes = 0;
    for (auto _ : state) {
        // Reset on each pass, so that the counter reports the output of one pass and not a sum
        // over the iterations.
        out_bytes = 0;
        // Each step skips a part and its NUL: for "ab", NUL, "c", NUL (5 bytes) the parts start at
        // 0 and 3, and 5 ends the loop.
        for (const char *part = parts.c_str(); part < parts.c_str() + parts.size();
             part += std::strlen(part) + 1) {
            char *text = html_to_text(part);
            out_bytes += std::strlen(text);
            benchmark::DoNotOptimize(text);
            // The caller owns the returned text and gives it back to the slab allocator, on every
            // pass, or memory would grow with the iteration count.
            slab_cbcontext_free(text, "bench", __LINE__);
        }
    }
    // The size without separators is used, so the rate compares directly with BM_MemcpyCorpusPage.
    // corpus_page is called only after the loop, which keeps building it out of the timing.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(corpus_page().size()));
    state.counters["page_bytes"] = static_cast<double>(corpus_page().size());
    state.counters["text_bytes"] = static_cast<double>(out_bytes);
}
BENCHMARK(BM_HtmlToTextCorpus);

// The physical reference: copying the same page.
void BM_MemcpyCorpusPage(benchmark::State &state) {
    const std::string &page = corpus_page();
    // One byte more than the page, because the terminator is copied too. ClobberMemory keeps the
    // compiler from dropping copies that nobody reads.
    std::string out(page.size() + 1, '\0');
    for (auto _ : state) {
        std::memcpy(&out[0], page.c_str(), page.size() + 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_MemcpyCorpusPage);

// Hostile shapes; each is converted to its end (nothing written stops it at
// the limit), so the time shows the cost against input size.
std::string hostile(int shape, size_t bytes) {
    // The index is the benchmark's range(0). The order must match shape_names, and the argument
    // list at the registration must cover the same indexes.
    static const char *const units[] = {"<style>", "<script>", "<style><script>", "<div>", "<",
                                        "<!-- x>", "&"};
    std::string unit = units[shape];
    // Whole units are appended, so the result can pass the requested size: "<style>" at 65536
    // bytes takes 9363 units, or 65541 bytes.
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
}

const char *const shape_names[] = {"unclosed_style",  "unclosed_script", "unclosed_both",
                                   "deep_nesting",    "lt_without_gt",   "unclosed_comments",
                                   "stray_ampersands"};

void BM_HtmlToTextHostile(benchmark::State &state) {
    // range(1) scales 64 KiB, so 16 gives 1 MiB. The input is built before the loop and is not
    // timed.
    const std::string input = hostile(static_cast<int>(state.range(0)), 64 * 1024 * state.range(1));
    state.SetLabel(shape_names[state.range(0)]);
    for (auto _ : state) {
        char *text = html_to_text(input.c_str());
        benchmark::DoNotOptimize(text);
        slab_cbcontext_free(text, "bench", __LINE__);
    }
    // If the cost is linear, the byte rate stays level from 1x to 16x; a falling rate shows faster
    // growth.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
    state.counters["input_bytes"] = static_cast<double>(input.size());
}
BENCHMARK(BM_HtmlToTextHostile)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 4, 16}});

// Peers: whole processes on the page and on a tiny page, stdout discarded.
struct PageFiles {
    std::string page, tiny;
    PageFiles()
        : page(write("mailview-corpus-page", corpus_page())),
          tiny(write("mailview-tiny", "<html><body><p>x</p></body></html>\n")) {}
    // Runs at normal process exit, since the one instance is a static in page_files. An empty path
    // only makes remove fail, which is ignored.
    ~PageFiles() {
        std::remove(page.c_str());
        std::remove(tiny.c_str());
    }
    static std::string write(const char *stem, const std::string &content) {
        std::string path = std::string("/tmp/") + stem + "-XXXXXX.html";
        // mkstemps replaces the six X in place, so it needs the writable buffer; 5 is the length
        // of ".html", which it leaves alone.
        int fd = mkstemps(&path[0], 5);
        if (fd < 0) return {};
        // The :: is needed because this function's own name hides the system call. A short write
        // counts as failure and yields an empty path, which BM_PeerProcess checks.
        bool ok =
            ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(fd);
        return ok ? path : std::string();
    }
};

const PageFiles &page_files() {
    static const PageFiles files;
    return files;
}

// argv must end with a null pointer. The result is true only if the program started, ended by
// itself and returned 0.
bool run_quietly(const char *const argv[]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirections apply in the child only, so the benchmark's own report still reaches its
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is set only when the spawn succeeded, and the exit status means
    // something only after WIFEXITED. Waiting also reaps the child, so none pile up over the
    // iterations.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// range(0): 0 lynx, 1 w3m, 2 html2text; range(1): 0 page, 1 tiny page.
void BM_PeerProcess(benchmark::State &state) {
    static const char *const names[] = {"lynx", "w3m", "html2text"};
    const std::string &file = state.range(1) == 0 ? page_files().page : page_files().tiny;
    state.SetLabel(std::string(names[state.range(0)]) + (state.range(1) == 0 ? " page" : " tiny"));
    const char *const lynx_argv[] = {"lynx", "-dump", "-force_html", file.c_str(), nullptr};
    const char *const w3m_argv[] = {"w3m", "-dump", "-T", "text/html", file.c_str(), nullptr};
    const char *const html2text_argv[] = {"html2text", file.c_str(), nullptr};
    // Same order as names. The file pointers inside stay valid because the paths live in a static.
    const char *const *const argvs[] = {lynx_argv, w3m_argv, html2text_argv};
    const char *const *argv = argvs[state.range(0)];
    // One untimed run finds out whether the program is there and works, and an empty path skips
    // the row before anything is started.
    if (file.empty() || !run_quietly(argv)) {
        state.SkipWithError("peer not installed or failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(run_quietly(argv));
}
// The work happens in another process, whose CPU time is not charged to the benchmark thread, so
// wall time has to decide the result and the iteration count.
BENCHMARK(BM_PeerProcess)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace

// "--write-page=PATH" writes the newsletter page to PATH and exits, so that
// other programs can be measured on it by hand.
int main(int argc, char **argv) {
    const char option[] = "--write-page=";
    // sizeof counts the NUL, so 13 characters are compared and the path starts right after the
    // equals sign. With further arguments the option is not recognised here and goes on to the
    // library.
    if (argc == 2 && std::strncmp(argv[1], option, sizeof option - 1) == 0) {
        FILE *f = std::fopen(argv[1] + sizeof option - 1, "wb");
        const std::string &page = newsletter();
        bool ok = f && std::fwrite(page.data(), 1, page.size(), f) == page.size();
        // fclose comes first in the condition so that it runs even after a failed write. Its own
        // result counts because buffered data may reach the file only then.
        if (f) ok = std::fclose(f) == 0 && ok;
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
