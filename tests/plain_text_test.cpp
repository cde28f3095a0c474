// The plain text a body shows, made a piece at a time, against the pipeline that
// decodes the whole text first: transfer decoding of the whole chosen text,
// conversion of all of it, references replaced and lines tidied in place,
// then the cut.  Both must give the same bytes for every text, encoding,
// charset and piece size; small piece sizes cut the text at every position
// (inside a base64 group, a quoted-printable escape or soft line break, a
// converted character, a reference, a run of empty lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_controls.h"
#include "html/html.h"
#include "message/plain_text.h"
#include "mime/decoders.h"
#include "support/whole_text.h"
#include "utf8/utf8.h"

namespace fs = std::filesystem;

namespace {

// ---- the whole-text pipeline -----------------------------------------------------

std::string references_replaced(const std::string &text) {
    std::string out;
    const char *in = text.c_str();
    while (*in) {
        unsigned char cell[3];
        int consumed = 0;
        if (in[0] == '&' && in[1] != '\0' && html_read_reference(in + 1, &consumed, cell) == 0) {
            out += static_cast<char>(cell[0]);
            if (cell[1]) out += static_cast<char>(cell[1]);
            if (cell[2]) out += static_cast<char>(cell[2]);
            in += 1 + consumed;
            continue;
        }
        out += *in++;
    }
    return std::string(out.c_str()); // a reference to U+0000 ends the text
}

std::string lines_tidied(const std::string &text) {
    std::string out;
    bool line_start = false, pending = false;
    for (char c : text) {
        if (c == '\n') {
            if (line_start)
                pending = true;
            else {
                out += c;
                line_start = true;
            }
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (!line_start) out += c;
        } else {
            if (pending) out += '\n';
            out += c;
            line_start = pending = false;
        }
    }
    return out;
}

std::optional<std::string> shown_whole(const std::string &text, int encoding, int charset) {
    std::optional<std::string> converted = whole::converted(text, encoding, charset);
    if (!converted) return std::nullopt;
    std::string tidied = lines_tidied(references_replaced(*converted));
    if (tidied.size() > kPlainTextLimit)
        tidied.resize(utf8_whole_prefix(tidied.c_str(), kPlainTextLimit));
    return tidied;
}

// ---- the pipeline in pieces ------------------------------------------------------

std::optional<std::string> shown_in_pieces(const std::string &text, int encoding, int charset,
                                           size_t piece_bytes) {
    std::string writable = text;
    char *shown = nullptr;
    if (plain_text_shown_in_pieces(writable.data(), encoding, charset, piece_bytes, &shown) != 0)
        return std::nullopt;
    EXPECT_EQ(writable, text) << "the text is put back as it was";
    std::string result = shown;
    slab_cbcontext_free(shown, "test", __LINE__);
    return result;
}

const std::vector<int> kCharsets = {CHARSET_UTF8,        CHARSET_US_ASCII,     CHARSET_ISO_8859_1,
                                    CHARSET_ISO_8859_15, CHARSET_WINDOWS_1252, CHARSET_ISO_8859_13};

// Compares the two pipelines for every encoding and charset and the given
// piece sizes; returns the number of differences.
int compare(const std::string &text, const std::vector<size_t> &piece_sizes, const char *note) {
    return whole::compare_pieces(text, kCharsets, piece_sizes, note, shown_whole, shown_in_pieces);
}

std::vector<size_t> every_small_size() {
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 24; ++n) sizes.push_back(n);
    sizes.push_back(4096);
    sizes.push_back(8192);
    return sizes;
}

using whole::base64_of;

// Texts with each kind of place a piece may end in, read as every encoding.
TEST(PlainText, EveryCutPointOfEachKind) {
    const std::string latin = "Gr\xFC\xDF"
                              "e \xE4\xF6 \x80\xA4 caf\xE9";
    const std::string utf8 = "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80 z";
    struct Case {
        std::string text;
        const char *note;
    } cases[] = {
        {base64_of("Hallo Welt, " + latin + "\r\n\r\n\r\n" + utf8), "base64 groups and lines"},
        {base64_of(std::string("a\0b", 3)), "base64 with a zero byte"},
        {"Gr=FC=DFe =\r\nsoft =\nbreaks =3D =3d =G1 == =\rAB =0D=0A x=", "quoted-printable"},
        {"=C3=A4=E2=82=AC caf=E9 =F0=9F=98=80", "escaped multi-byte characters"},
        {"&amp; &lt;&gt; &#228; &#8364; &#65; &#12345678; &auml &xyz; &nbsp; & &#0; after",
         "references and a reference to U+0000"},
        {"a&#x41;b &#-65; &frac14; &curren; &zwnj;&zwj;&", "refused references and an end &"},
        {"Hallo\n\n\n\n  \t\r\nWelt\r\n\r\n\r\n   end\n\n\n", "runs of empty lines"},
        {" \t lead\r\n  x  \r\n\r\n", "white space at line starts"},
        {latin + utf8 + latin, "bytes of every converted width"},
    };
    for (const Case &c : cases) EXPECT_EQ(compare(c.text, every_small_size(), c.note), 0);
}

// Long texts: the cut falls into pieces at every position, on characters of
// two and three bytes and in runs of empty lines.
TEST(PlainText, LongTextsAtTheCut) {
    std::string mixed;
    for (int i = 0; mixed.size() < 20000; ++i)
        mixed += "Zeile " + std::to_string(i) + " \xE4\xF6\xFC \xC3\xA4 &auml;&#8364;\r\n\r\n\r\n";
    const std::vector<size_t> sizes = {1, 3, 7, 64, 1000, 4096, 8192};
    for (size_t shift = 0; shift < 4; ++shift) {
        std::string text = std::string(shift, 'x') + mixed;
        EXPECT_EQ(compare(text, sizes, "mixed lines"), 0) << "shift " << shift;
        EXPECT_EQ(compare(base64_of(text), sizes, "mixed lines in base64"), 0) << "shift " << shift;
    }
}

// Random bodies from an alphabet rich in the bytes that matter.
TEST(PlainText, RandomBodies) {
    const std::string alphabet = "==&&##;;  \t\r\n\n\n0123456789ABCDEFabcdefxyzamplt+/"
                                 "\x80\xA4\xC3\xE2\xE4\xFF";
    std::mt19937 random(16);
    for (int round = 0; round < 300; ++round) {
        size_t length = random() % (round < 250 ? 200 : 12000);
        std::string text;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        if (compare(text, {1, 2, 5, 13, 8192}, "random body") != 0) {
            ADD_FAILURE() << "round " << round;
            break;
        }
    }
}

// The plain bodies of the real messages, read as every encoding.
TEST(PlainText, CorpusBodies) {
#ifdef MAILVIEW_CORPUS_DIR
    fs::path dir =
        std::getenv("MAILVIEW_CORPUS") ? std::getenv("MAILVIEW_CORPUS") : MAILVIEW_CORPUS_DIR;
#else
    fs::path dir = std::getenv("MAILVIEW_CORPUS") ? std::getenv("MAILVIEW_CORPUS") : "";
#endif
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus";
    int files = 0;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".eml") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string message = bytes.str();
        size_t lf = message.find("\n\n"), crlf = message.find("\r\n\r\n");
        size_t body = std::min(lf == std::string::npos ? lf : lf + 2,
                               crlf == std::string::npos ? crlf : crlf + 4);
        if (body == std::string::npos) continue;
        ++files;
        EXPECT_EQ(compare(message.substr(body), {7, 8192}, entry.path().c_str()), 0);
    }
    EXPECT_GT(files, 100);
}

} // namespace
