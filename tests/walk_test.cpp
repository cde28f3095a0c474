// Multipart walk and boundary reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "mailview/mime.h"
#include "mime/decoders.h"
#include "support/plain_walk.h"
#include "utf8/utf8.h"

namespace {

// ---- boundary reading -------------------------------------------------------

struct BoundaryCase {
    std::string text;
    unsigned size;
    int result;
    std::string delimiter;
    const char *note;
};

TEST(Boundary, Table) {
    const std::string long_boundary(200, 'q');
    const BoundaryCase cases[] = {
        {"", 130, 0, "--", "empty text"},
        {"multipart/mixed", 130, 0, "--", "no boundary parameter"},
        {"multipart/mixed; boundary=\"abc def\"", 130, 0, "--abc def", "quoted, with a blank"},
        {"multipart/mixed; boundary=abc; charset=x", 130, 0, "--abc;", "semicolon kept"},
        {"multipart/mixed; boundary=abc\tdef", 130, 0, "--abc", "white space ends it"},
        {"multipart/mixed; boundary=\"abc", 130, -1, "--", "quote not closed"},
        {"a; boundary=y; Boundary=x", 130, 0, "--x", "Boundary= wins even after boundary="},
        {"a; BOUNDARY=x", 130, 0, "--", "no other case is recognised"},
        {"a; xboundary=x", 130, 0, "--x", "need not begin a parameter name"},
        {"a; boundary=", 130, 0, "--", "empty value"},
        {"a; boundary=\"\"", 130, 0, "--", "empty quoted value"},
        {"a; boundary=" + long_boundary, 130, 0, "--" + long_boundary.substr(0, 127), "cut"},
        {"a; boundary=\"" + long_boundary + "\"", 130, 0, "--" + long_boundary.substr(0, 127),
         "quoted, cut"},
        {"a; boundary=abcdef", 5, 0, "--ab", "small buffer"},
        {"a; boundary=abcdef", 3, 0, "--", "smallest buffer"},
    };
    for (const BoundaryCase &c : cases) {
        std::vector<char> out(c.size, 'Z');
        EXPECT_EQ(mime_get_boundary(c.text.c_str(), out.data(), c.size), c.result) << c.note;
        EXPECT_EQ(std::string(out.data()), c.delimiter) << c.note;
        for (size_t i = c.delimiter.size(); i < c.size; ++i)
            ASSERT_EQ(out[i], '\0') << c.note << ": zero fill at " << i;
    }
}

TEST(Boundary, RefusesWhatItCannotWrite) {
    char out[4] = "ZZZ";
    EXPECT_EQ(mime_get_boundary(nullptr, out, sizeof out), -1);
    EXPECT_EQ(mime_get_boundary("boundary=x", nullptr, 130), -1);
    EXPECT_EQ(mime_get_boundary("boundary=x", out, 2), -1);
    EXPECT_STREQ(out, "ZZZ");
}

TEST(MixedOrRelated, Table) {
    struct Case {
        const char *text;
        int expected;
    } cases[] = {{"/mixed", 1},  {"/MIXED; boundary=x", 1}, {"/Related", 1}, {"/relate", 0},
                 {"/mix", 0},    {"/alternative", 0},       {"", 0},         {" /mixed", 0},
                 {"/mixedx", 1}, {"/relatedness", 1}};
    for (const Case &c : cases) EXPECT_EQ(mime_is_mixed_or_related(c.text), c.expected) << c.text;
}

// ---- the walk ---------------------------------------------------------------

struct Walked {
    bool reported = false;
    std::string shown; // from the body start over the body length (to the end for 0)
    long start = -1;   // offset of the body start
    int length = 0, encoding = -1, kind = -1, charset = -1;
    int state = 0;
    long resume = -2; // offset of the result, -1 for null
    long ordinal = 0; // parts opened when the reported one was
};

Walked walk(std::string body, const char *delimiter, int mixed, int state = 0) {
    const std::string before = body;
    Walked w;
    w.state = state;
    char *start = nullptr;
    char *resume = mime_walk_parts(&start, body.data(), delimiter, &w.length, &w.encoding, mixed,
                                   &w.kind, &w.charset, &w.state);
    EXPECT_EQ(body, before) << "the walked text must be left as it was";
    w.resume = resume ? resume - body.data() : -1;
    // The walk with its report in one record reports the same, and where.
    mime_part_report report;
    int report_state = state;
    char *report_resume =
        mime_walk_parts_report(body.data(), delimiter, mixed, &report, &report_state);
    EXPECT_EQ(report_resume, resume);
    EXPECT_EQ(report_state, w.state);
    EXPECT_EQ(report.start, start);
    if (start) {
        EXPECT_EQ(report.length, w.length);
        EXPECT_EQ(report.encoding, w.encoding);
        EXPECT_EQ(report.kind, w.kind);
        EXPECT_EQ(report.charset, w.charset);
        w.ordinal = static_cast<long>(report.ordinal);
    }
    if (start) {
        w.reported = true;
        w.start = start - body.data();
        w.shown = w.length ? std::string(start, w.length) : std::string(start);
    }
    return w;
}

const char kTextPart[] = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHallo\r\n";
const char kPdfPart[] = "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n";

TEST(Walk, TextThenAttachment) {
    std::string body = std::string(kTextPart) + kPdfPart + "--b--\r\n";
    Walked w = walk(body, "--b", 1);
    ASSERT_TRUE(w.reported);
    EXPECT_EQ(w.shown, "\r\nHallo\r\n");
    EXPECT_EQ(w.kind, MIME_TEXT_PLAIN);
    EXPECT_EQ(w.charset, CHARSET_UTF8);
    EXPECT_EQ(w.encoding, MIME_ENC_PLAIN);
    EXPECT_EQ(w.state, MIME_ATTACH_FOUND);
    // Ended at the closing delimiter: the result is where that search began,
    // behind the PDF part's header.
    EXPECT_EQ(w.resume, static_cast<long>(body.find("%PDF")));
}

TEST(Walk, AttachmentThenTextEndsAfterText) {
    std::string body = std::string(kPdfPart) + kTextPart + "--b--\r\n";
    Walked w = walk(body, "--b", 1);
    ASSERT_TRUE(w.reported);
    EXPECT_EQ(w.shown, "\r\nHallo\r\n");
    EXPECT_EQ(w.state, MIME_ATTACH_FOUND);
    EXPECT_EQ(w.resume, -1);
}

TEST(Walk, AttachmentStateRules) {
    const std::string image = "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n";
    const std::string rfc822 = "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: x\r\n";
    const std::string video = "--b\r\nContent-Type: VIDEO/mp4\r\n\r\nv\r\n";
    struct Case {
        std::string body;
        int mixed, state, expected;
        const char *note;
    } cases[] = {
        {image + "--b--", 0, 0, 0, "alternative: an image changes nothing"},
        {image + rfc822 + "--b--", 1, 0, 1, "mixed: a later non-attachment sets it back to 1"},
        {rfc822 + video + "--b--", 1, 0, 2, "types compared ignoring case"},
        {image + "--b--", 0, 1, 2, "state 1 from outside: an image sets 2"},
        {rfc822 + "--b--", 0, 2, 0, "not mixed: a non-attachment sets 0"},
        {image + "--b--", 1, 3, 3, "other values are never changed"},
        {"no delimiter here", 1, 0, 1, "entering a mixed multipart sets 1"},
        {kTextPart + std::string("--b--"), 0, 2, 2, "a text part leaves it"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(walk(c.body, "--b", c.mixed, c.state).state, c.expected) << c.note;
}

TEST(Walk, TextPartsThatAreNeverShown) {
    const std::string pad(60, 'x');
    const char *headers[] = {
        "Content-Type: text/plain\r\n\r\nno charset",
        "Content-Type: text/plain; charset=koi8-r\r\n\r\nunknown charset",
        "Content-Type: text/plain; charset=utf-8\r\nnever a blank line",
    };
    for (const char *header : headers) {
        Walked w = walk(std::string("--b\r\n") + header + "\r\n--b--", "--b", 0);
        EXPECT_FALSE(w.reported) << header;
    }
    // The charset parameter 60 bytes after the Content-Type is not read.
    // "Content-Type: text/plain;" is 25 bytes, then the padding and a blank.
    std::string far =
        "--b\r\nContent-Type: text/plain;" + pad.substr(0, 34) + " charset=utf-8\r\n\r\nx";
    EXPECT_FALSE(walk(far, "--b", 0).reported);
    std::string near =
        "--b\r\nContent-Type: text/plain;" + pad.substr(0, 33) + " charset=utf-8\r\n\r\nx";
    EXPECT_TRUE(walk(near, "--b", 0).reported);
}

TEST(Walk, TransferEncodingWindow) {
    auto part_with_header = [](size_t filler) {
        return "--b\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
               "Content-Transfer-Encoding: base64\r\nX-Fill: " +
               std::string(filler, 'f') + "\r\n\r\nSGFsbG8=\r\n--b--";
    };
    // The header end begins (2 + 48 + 35 + 8 + filler) bytes after the delimiter.
    const size_t fixed = std::string("\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
                                     "Content-Transfer-Encoding: base64\r\nX-Fill: ")
                             .size();
    Walked inside = walk(part_with_header(383 - fixed), "--b", 0);
    EXPECT_EQ(inside.encoding, MIME_ENC_BASE64);
    EXPECT_EQ(inside.kind, MIME_TEXT_HTML);
    EXPECT_EQ(inside.charset, CHARSET_ISO_8859_1);
    EXPECT_EQ(walk(part_with_header(384 - fixed), "--b", 0).encoding, MIME_ENC_PLAIN);

    // Named ignoring case; named only after the header end: not counted.
    EXPECT_EQ(walk("--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "CONTENT-TRANSFER-ENCODING: Quoted-Printable\r\n\r\nx",
                   "--b", 0)
                  .encoding,
              MIME_ENC_QP);
    EXPECT_EQ(walk("--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                   "Content-Transfer-Encoding: base64\r\n",
                   "--b", 0)
                  .encoding,
              MIME_ENC_PLAIN);
}

TEST(Walk, UntypedPartTakesTheNextContentType) {
    std::string body = "--b\r\nX-Note: first\r\n\r\nuntyped text\r\n"
                       "--b\r\nContent-type: text/plain; charset=us-ascii\r\n\r\nsecond\r\n--b--";
    Walked w = walk(body, "--b", 0);
    ASSERT_TRUE(w.reported);
    EXPECT_EQ(w.shown, "\r\nuntyped text\r\n");
    EXPECT_EQ(w.charset, CHARSET_US_ASCII);

    // With no Content-Type anywhere the walk steps over and ends.
    Walked none = walk("--b\r\n\r\nx\r\n--b\r\n\r\ny", "--b", 0);
    EXPECT_FALSE(none.reported);
    // A delimiter 5 bytes before the end: stepping 6 bytes on would leave the text.
    EXPECT_EQ(walk("--b\r\nabc", "--b", 0).resume, -1);
    // Exactly 6 bytes: the next pass searches from the end and finds nothing.
    EXPECT_EQ(walk("--b\r\nabcd", "--b", 0).resume, 9);
}

TEST(Walk, NestedAlternativeInsideMixed) {
    std::string body = "--out\r\nContent-Type: multipart/alternative; boundary=\"in\"\r\n\r\n"
                       "--in\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain\r\n"
                       "--in\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>html</b>\r\n"
                       "--in--\r\n"
                       "--out\r\nContent-Type: image/gif\r\n\r\nGIF\r\n"
                       "--out--\r\n";
    Walked w = walk(body, "--out", 1);
    ASSERT_TRUE(w.reported);
    EXPECT_EQ(w.shown, "\r\nplain\r\n");
    EXPECT_EQ(w.kind, MIME_TEXT_PLAIN);
    // The outer walk went on behind the inner parts and saw the image.
    EXPECT_EQ(w.state, MIME_ATTACH_FOUND);
}

TEST(Walk, LastPartHasLengthZero) {
    Walked w = walk("--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nrest of text", "--b", 0);
    ASSERT_TRUE(w.reported);
    EXPECT_EQ(w.length, 0);
    EXPECT_EQ(w.shown, "\r\nrest of text");
}

TEST(Walk, FirstDisplayablePartWins) {
    std::string body = "--b\r\nContent-Type: text/plain\r\n\r\nno charset\r\n"
                       "--b\r\nContent-Type: text/html; charset=windows-1252\r\n\r\nfirst\r\n"
                       "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nsecond\r\n--b--";
    Walked w = walk(body, "--b", 0);
    EXPECT_EQ(w.shown, "\r\nfirst\r\n");
    EXPECT_EQ(w.charset, CHARSET_WINDOWS_1252);
}

TEST(Walk, UnreadableNestedBoundaryIsNotWalked) {
    std::string body = "--b\r\nContent-Type: multipart/mixed; boundary=\"open\r\n\r\n"
                       "--open\r\nContent-Type: text/plain; charset=utf-8\r\n\r\ninner\r\n";
    Walked w = walk(body, "--b", 0);
    // The outer walk treats the inner text part as its own part (its
    // delimiter "--b" occurs nowhere else): nothing is shown.
    EXPECT_FALSE(w.reported);
}

// A chain of `levels` nested multiparts with a text part in the innermost.
std::string nested_body(int levels) {
    std::string body;
    for (int i = 0; i < levels; ++i)
        body += "--L" + std::to_string(i) + "X\r\nContent-Type: multipart/mixed; boundary=L" +
                std::to_string(i + 1) + "X\r\n\r\n";
    body += "--L" + std::to_string(levels) +
            "X\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + "deep\r\n";
    return body;
}

TEST(Walk, NestingBound) {
    // The top-level walk is the first level: a text part in the 21st is shown.
    EXPECT_TRUE(walk(nested_body(20), "--L0X", 0).reported);
    EXPECT_FALSE(walk(nested_body(21), "--L0X", 0).reported);
    EXPECT_FALSE(walk(nested_body(25), "--L0X", 0).reported);
    // The depth is back at 0 afterwards.
    EXPECT_TRUE(walk(nested_body(20), "--L0X", 0).reported);
}

TEST(Walk, DegenerateArguments) {
    int length = 0, encoding = 0, kind = 0, charset = 0, state = 0;
    char *start = nullptr;
    char text[] = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx";
    EXPECT_EQ(
        mime_walk_parts(&start, nullptr, "--b", &length, &encoding, 1, &kind, &charset, &state),
        nullptr);
    EXPECT_EQ(
        mime_walk_parts(&start, text, nullptr, &length, &encoding, 1, &kind, &charset, &state),
        nullptr);
    EXPECT_EQ(mime_walk_parts(&start, text, "", &length, &encoding, 1, &kind, &charset, &state),
              nullptr);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(state, 0) << "a walk that does not begin changes nothing";
    // Body already reported and state 2: nothing left to learn.
    char other[] = "x";
    start = other;
    state = MIME_ATTACH_FOUND;
    EXPECT_EQ(mime_walk_parts(&start, text, "--b", &length, &encoding, 1, &kind, &charset, &state),
              nullptr);
    EXPECT_EQ(start, other);
}

// ---- the same answers as a walk that searches afresh every time -------------

// The plain walk's answers for body, and the passes it took: up to limit
// passes, and with exact set the limit kept as the walk keeps it.
Walked plain_walk(std::string body, const char *delimiter, int mixed, int state, long limit,
                  bool exact, long *passes) {
    Walked w;
    w.state = state;
    char *start = nullptr;
    reference::PlainWalk plain{&start, &w.length, &w.encoding, &w.kind, &w.charset, limit, exact};
    char *resume = plain.run(body.data(), delimiter, mixed, &w.state);
    *passes = plain.passes;
    w.ordinal = plain.ordinal;
    w.resume = resume ? resume - body.data() : -1;
    w.reported = start != nullptr;
    if (start) w.start = start - body.data();
    return w;
}

void expect_same_answers(const Walked &got, const Walked &plain) {
    EXPECT_EQ(got.resume, plain.resume);
    EXPECT_EQ(got.state, plain.state);
    EXPECT_EQ(got.reported, plain.reported);
    if (!got.reported || !plain.reported) return;
    EXPECT_EQ(got.start, plain.start);
    EXPECT_EQ(got.length, plain.length);
    EXPECT_EQ(got.encoding, plain.encoding);
    EXPECT_EQ(got.kind, plain.kind);
    EXPECT_EQ(got.charset, plain.charset);
    EXPECT_EQ(got.ordinal, plain.ordinal);
}

TEST(Walk, SameAnswersAsPlainSearches) {
    const char *pieces[] = {
        "--b",
        "--b",
        "--c",
        "--b--",
        "\r\n",
        "\r\n\r\n",
        "\r\n\r\n",
        "x",
        "Content-Type: text/plain; charset=utf-8",
        "Content-type: text/html; charset=\"iso-8859-1\"",
        "Content-Type: text/plain",
        "Content-Type: multipart/mixed; boundary=c",
        "Content-Type: multipart/alternative; boundary=\"b\"",
        "Content-Type: multipart/related; Boundary=c; boundary=b",
        "Content-Type: multipart/mixed; boundary=\"open",
        "Content-Type: image/png",
        "Content-Type: application/pdf",
        "Content-Type: message/rfc822",
        "Content-Transfer-Encoding: base64",
        "content-transfer-encoding: QUOTED-PRINTABLE",
        "Content-Transfer-Encoding: x-uuencode",
    };
    std::mt19937 random(20240607);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        size_t count = 3 + random() % 28;
        for (size_t i = 0; i < count; ++i) body += pieces[piece(random)];
        int mixed = static_cast<int>(random() % 2);
        int initial = static_cast<int>(random() % 3);

        long passes = 0;
        const long bound = std::max(4096L, 4 * static_cast<long>(body.size() + 1));
        Walked plain = plain_walk(body, "--b", mixed, initial, bound, false, &passes);
        // Beyond the pass bound the walk stops early, by design.
        if (passes > bound) continue;
        ++compared;

        SCOPED_TRACE(testing::Message() << "round " << round << ", mixed " << mixed << ", state "
                                        << initial << ", body: " << body);
        expect_same_answers(walk(body, "--b", mixed, initial), plain);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(compared, 19000);
}

// ---- hostile bodies ---------------------------------------------------------

// Bodies whose nested walks end early and are walked again and again, most
// of them beyond the pass limit: the walk stops where the plain walk with
// the same limit stops, with the same results.
TEST(Walk, SameAnswersAtThePassLimit) {
    const char *pieces[] = {
        "--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n",
        "--b\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n",
        "--b\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n",
        "--b\r\nContent-Type: text/plain\r\n\r\nnever shown\r\n",
        "--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n",
        "--b\r\nContent-Type: message/rfc822\r\n\r\nx\r\n",
        "--b\r\nX-Untyped: 1\r\n\r\n",
        "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nshown\r\n",
        "--b--\r\n",
    };
    const char *endings[] = {"--b\r\nContent-Type: image/png\r\n", "--b", "--b\r\n"};
    std::mt19937 random(20261223);
    int limited = 0;
    for (int round = 0; round < 400; ++round) {
        std::string body;
        size_t count = 3 + random() % 10;
        for (size_t i = 0; i < count; ++i) {
            // Mostly nested multiparts, the other pieces now and then.
            size_t k = random() % 4 ? random() % 3 : random() % std::size(pieces);
            body += pieces[k];
        }
        body += endings[random() % std::size(endings)];
        int mixed = static_cast<int>(random() % 2);
        int initial = static_cast<int>(random() % 3);

        long passes = 0;
        const long limit = std::max(4096L, static_cast<long>(body.size() + 1));
        Walked plain = plain_walk(body, "--b", mixed, initial, limit, true, &passes);
        if (passes == limit) ++limited;

        SCOPED_TRACE(testing::Message() << "round " << round << ", mixed " << mixed << ", state "
                                        << initial << ", body: " << body);
        expect_same_answers(walk(body, "--b", mixed, initial), plain);
        if (testing::Test::HasFailure()) return;
    }
    // The table must reach the limit often, or it would not test it.
    EXPECT_GT(limited, 100);
}

// Every part a multipart with the same boundary and the last one without a
// blank line: each nested walk ends with null, so the walk above it goes on
// at its own part and walks the same parts again, at every level.  Walked
// naively this takes about (parts + 20)! / (parts! 20!) passes.
TEST(Walk, RewalkedNestingEndsInBoundedTime) {
    std::string body = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nshown\r\n";
    for (int i = 0; i < 200; ++i)
        body += "--b\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    body += "--b\r\nContent-Type: image/png\r\n";
    Walked w = walk(body, "--b", 0);
    EXPECT_EQ(w.shown, "\r\nshown\r\n");
}

} // namespace
