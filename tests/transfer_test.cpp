#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mime/decoders.h"
#include "support/corpus.h"
#include "support/transfer_reference.h"

namespace {

// Owns a decoder's result.
std::string take(char *block) {
    EXPECT_NE(block, nullptr);
    if (!block) return "(null)";
    std::string text(block);
    slab_cbcontext_free(block, "test", __LINE__);
    return text;
}

std::string qp(const std::string &text, int header_mode) {
    return take(mime_decode_qp(text.c_str(), header_mode));
}
std::string base64(const std::string &text) {
    return take(mime_decode_base64(text.c_str()));
}

TEST(QuotedPrintable, Decodes) {
    struct Case {
        std::string input;
        std::string body;   // header_mode 0
        std::string header; // header_mode 1
        const char *note;
    } cases[] = {
        {"", "", "", "empty"},
        {"a", "a", "a", "one byte"},
        {"=", "", "", "only an '='"},
        {"caf=C3=A9", "caf\xC3\xA9", "caf\xC3\xA9", ""},
        {"=e9", "\xE9", "\xE9", "lower-case digits"},
        {"a=\r\nb", "ab", "ab", "soft break CR LF"},
        {"a=\nb", "ab", "ab", "soft break LF"},
        {"x=0D=0Ay", "xy", "x\r\ny", "decoded CR LF dropped in body mode only"},
        {"a\r\nb", "a\r\nb", "a\r\nb", "literal line break copied"},
        {"a_b", "a_b", "a b", "underscore"},
        {"a=5Fb", "a_b", "a_b", "an escaped underscore stays"},
        {"abc=", "abc", "abc", "'=' at the end"},
        {"abc=4", "abc=4", "abc=4", "one digit at the end"},
        {"=G1", "=G1", "=G1", "first digit invalid"},
        {"=4G", "=4G", "=4G", "second digit invalid"},
        {"=G=41", "=GA", "=GA", "second digit begins an escape"},
        {"==41", "==41", "==41", "'=' as the first digit"},
        {"=_x", "=_x", "=_x", "invalid escape copies its first byte unchanged"},
        {"=\rAB", "\xAB", "\xAB", "CR passed over"},
        {"=\rxy", "=xy", "=xy", "CR passed over, invalid digits"},
        {"ab=\r", "ab=", "ab=", "'=' CR at the end"},
        {"=\xC3\xA9", "=\xC3\xA9", "=\xC3\xA9", "8-bit bytes are no hex digits"},
        {"x=00y", "x", "x", "a decoded NUL ends the text"},
        {"0123456789=41bcdefgh_ijklmnop=3D",
         "0123456789Abcdefgh_ijklmnop=", "0123456789Abcdefgh ijklmnop=", "long runs"},
        {"________", "________", "        ", "a whole word of underscores"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qp(c.input, 0), c.body) << c.note;
        EXPECT_EQ(qp(c.input, 1), c.header) << c.note;
        EXPECT_EQ(qp(c.input, 7), c.header) << c.note << " (any non-zero mode)";
    }
}

// Every escape form at every position of a longer text, so that the word
// steps and the byte steps of the decoder meet each form.
TEST(QuotedPrintable, EscapesAtEveryPosition) {
    const struct {
        const char *escape;
        const char *body;
    } forms[] = {{"=41", "A"}, {"=\r\n", ""}, {"=\n", ""}, {"=G", "=G"}, {"=0A", ""}};
    for (const auto &form : forms) {
        for (size_t at = 0; at < 20; ++at) {
            std::string filler(20, 'x');
            std::string input = filler.substr(0, at) + form.escape + filler.substr(at);
            std::string expected = filler.substr(0, at) + form.body + filler.substr(at);
            EXPECT_EQ(qp(input, 0), expected) << form.escape << " at " << at;
        }
    }
}

TEST(Base64, Decodes) {
    struct Case {
        std::string input;
        std::string expected;
        const char *note;
    } cases[] = {
        {"", "", "empty"},
        {"Q", "", "a lone last sextet writes nothing"},
        {"QUJDR", "ABC", "a lone last sextet after a group"},
        {"QUJD", "ABC", "one group of four bytes"},
        {"SGk=", "Hi", "four bytes with padding"},
        {"QUJD\r\n", "ABC", ""},
        {"QQ==\r\n", "A", ""},
        {"QUJDRA==", "ABCD", ""},
        {"QU JD\r\nRA==", "ABCD", "white space anywhere"},
        {"=====", "", "no alphabet bytes"},
        {"\r\n\r\n!!", "", "no alphabet bytes"},
        {"QU=JD", "ABC", "'=' ends nothing"},
        {"QQ==QUJD", "A\x04\x14$", "padding ends nothing: the groups run on"},
        {"QUJD=QUJD", "ABCABC", "'=' between groups ends nothing"},
        {"QR==", "A", "spare bits of a last group of two sextets dropped"},
        {"QUJ", "AB", "a last group of three sextets, unpadded"},
        {"QUL=", "AB", "spare bits of a last group of three sextets dropped"},
        {"QUJDRP", "ABCD", "spare bits after a whole group"},
        {"QUJDREVGR0hJSktMTU5PUB==", "ABCDEFGHIJKLMNOP", "spare bits after the fast path"},
        {"Q\x80U\xFFJ-D", "ABC", "bytes outside the alphabet skipped"},
        {"QUJDREVGR0hJSktMTU5PUA==", "ABCDEFGHIJKLMNOP", "fast path and tail"},
        {"QUJDREVG\r\nR0hJSktM\r\nTU5PUA==", "ABCDEFGHIJKLMNOP", "lines"},
        {"QUJDR\r\nEVGR0hJSktMTU5PUA==", "ABCDEFGHIJKLMNOP", "break inside a group"},
        {"+/+/", "\xFB\xFF\xBF", "last two letters of the alphabet"},
        {"AAAA", "", "a zero byte first"},
    };
    for (const Case &c : cases) EXPECT_EQ(base64(c.input), c.expected) << c.note;
}

struct PythonCase {
    std::string kind, input, expected;
};

std::string unhex(const std::string &hex) {
    std::string bytes;
    if (hex == "-") return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The cases that tests/transfer_reference.py prints with these arguments:
// texts and what Python's binascii or quopri makes of them.  Empty when
// python3 cannot run.
std::vector<PythonCase> python_cases(const std::string &arguments) {
    std::string command =
        "python3 " MAILVIEW_SOURCE_DIR "/tests/transfer_reference.py " + arguments + " 2>/dev/null";
    std::vector<PythonCase> cases;
    FILE *out = popen(command.c_str(), "r");
    if (!out) return cases;
    std::string line;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::istringstream fields(line);
        std::string kind, encoded, decoded;
        if (fields >> kind >> encoded >> decoded)
            cases.push_back({kind, unhex(encoded), unhex(decoded)});
        line.clear();
    }
    pclose(out);
    return cases;
}

// Seeded random texts, base64 ones with random spare bits in their last
// group, against Python's binascii and quopri.
TEST(TransferDecoders, AgreeWithPython) {
    std::vector<PythonCase> cases = python_cases("");
    if (cases.empty()) GTEST_SKIP() << "python3 is not available";
    size_t count = 0;
    for (const PythonCase &c : cases) {
        if (c.kind == "b64")
            EXPECT_EQ(base64(c.input), c.expected) << "base64 case " << count;
        else
            EXPECT_EQ(qp(c.input, c.kind == "qp1"), c.expected) << c.kind << " case " << count;
        ++count;
    }
    EXPECT_EQ(count, 2600u);
}

// Every base64 encoded word and body part of the mail corpus that binascii
// reads decodes as binascii decodes it; some end in a last group whose spare
// bits are set.
TEST(TransferDecoders, CorpusBase64AgreesWithPython) {
    if (!support::have_corpus()) GTEST_SKIP() << support::no_corpus();
    std::vector<PythonCase> cases = python_cases("--corpus " + support::corpus_dir());
    if (cases.empty()) GTEST_SKIP() << "python3 is not available";
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(base64(cases[i].input), cases[i].expected) << "corpus text " << i;
    EXPECT_GT(cases.size(), 400u);
}

TEST(TransferDecoders, ExhaustedMemoryGivesNull) {
    long live = slab_test_live_blocks();
    slab_test_fail_after(0);
    char *q = mime_decode_qp("a=41", 0);
    char *b = mime_decode_base64("QUJD");
    slab_test_fail_after(-1);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(slab_test_live_blocks(), live);
}

// Random bytes of every kind never make a decoder write or read out of
// bounds (the sanitizer build watches), and the results keep their bounds.
TEST(TransferDecoders, RandomInputKeepsBounds) {
    std::mt19937 random(77);
    const char pool[] = "=\r\n_ABCDEFabcdef0123456789+/GgQq \t\x80\xC3\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 40, 'x');
        for (char &c : text) c = pool[random() % (sizeof pool - 1)];
        EXPECT_LE(qp(text, round & 1).size(), text.size());
        EXPECT_LE(base64(text).size(), (text.size() + 3) / 4 * 3);
    }
}

// The decoders' word and vector steps are checked against the plain
// byte-by-byte readings of the rules in support/transfer_reference.h.
// The decoders into buffers of exactly the documented room, from an input
// block of exactly n + 1 bytes, so that the sanitizer build sees any access
// past either.
std::string qp_into(const std::string &text, bool header) {
    std::vector<char> in(text.begin(), text.end());
    in.push_back('\0');
    std::vector<char> out(text.empty() ? 1 : text.size()); // n bytes of room
    size_t used = mime_decode_qp_into(in.data(), text.size(), header, out.data());
    EXPECT_LE(used, text.size());
    return std::string(out.data(), used);
}
std::string base64_into(const std::string &text) {
    std::vector<char> in(text.begin(), text.end());
    in.push_back('\0');
    std::vector<char> out(text.size() + 3);
    size_t used = mime_decode_base64_into(in.data(), text.size(), out.data());
    EXPECT_LE(used + 1, text.size() + 3);
    return std::string(out.data(), used);
}

std::string printable(const std::string &text) {
    std::string shown;
    for (unsigned char c : text) {
        char hex[5];
        std::snprintf(hex, sizeof hex, c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
        shown += hex;
    }
    return shown;
}

// Escapes, soft line breaks and broken forms at every position of texts of
// every length up to 100, and random texts up to 300 bytes, give what the
// plain decoder gives: the vector blocks, their carries into the next block
// and their fallback meet every form at every offset.
TEST(QuotedPrintable, AgreesWithAPlainDecoder) {
    const char *forms[] = {"=C3", "=e4", "=\r\n", "=\n", "=",    "=\r",   "=G1",
                           "=4G", "==",  "=0A",   "=0d", "=\rA", "=\rAB", "=_"};
    std::mt19937 random(2045);
    for (size_t length = 0; length <= 100; ++length) {
        std::string base(length, 'x');
        for (char &c : base) c = random() % 5 ? char('a' + random() % 26) : '_';
        for (const char *form : forms)
            for (size_t at = 0; at <= length; ++at) {
                std::string text = base.substr(0, at) + form + base.substr(at);
                for (bool header : {false, true})
                    ASSERT_EQ(qp_into(text, header), reference::qp(text, header))
                        << printable(text) << " header " << header;
            }
    }
    const char pool[] = "=\r\n_ABCDEFabcdef0123456789GgQq \t\x80\xC3\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 300, 'x');
        for (char &c : text) c = random() % 3 ? pool[random() % (sizeof pool - 1)] : 'x';
        for (bool header : {false, true})
            ASSERT_EQ(qp_into(text, header), reference::qp(text, header))
                << printable(text) << " header " << header;
    }
}

// Bytes outside the alphabet at every position of texts of every length up
// to 100, and random texts up to 300 bytes with some such bytes.
TEST(Base64, AgreesWithAPlainDecoder) {
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char *outside[] = {"=", "\r\n", " ", "\x80", "\xFF", "-", "==", "\n"};
    std::mt19937 random(4648);
    for (size_t length = 0; length <= 100; ++length) {
        std::string base(length, 'A');
        for (char &c : base) c = alphabet[random() % 64];
        for (const char *other : outside)
            for (size_t at = 0; at <= length; ++at) {
                std::string text = base.substr(0, at) + other + base.substr(at);
                ASSERT_EQ(base64_into(text), reference::base64(text)) << printable(text);
            }
    }
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 300, 'x');
        for (char &c : text) c = random() % 20 ? alphabet[random() % 64] : char(random() % 256);
        ASSERT_EQ(base64_into(text), reference::base64(text)) << printable(text);
    }
}

TEST(MimeGetEncoding, Classes) {
    struct Case {
        const char *value;
        int encoding;
    } cases[] = {
        {"base64", MIME_ENC_BASE64},       {"BASE64", MIME_ENC_BASE64},
        {"Base64; x=y", MIME_ENC_BASE64},  {"base64\r\n", MIME_ENC_BASE64},
        {"quoted-printable", MIME_ENC_QP}, {"Quoted-Printable", MIME_ENC_QP},
        {"quoted-print", MIME_ENC_OTHER},  {"7bit", MIME_ENC_PLAIN},
        {"8BIT", MIME_ENC_PLAIN},          {"binary", MIME_ENC_PLAIN},
        {"x-uuencode", MIME_ENC_OTHER},    {"", MIME_ENC_OTHER},
        {" base64", MIME_ENC_OTHER},       {"base6", MIME_ENC_OTHER},
    };
    for (const Case &c : cases) EXPECT_EQ(mime_get_encoding(c.value), c.encoding) << c.value;
}

} // namespace
