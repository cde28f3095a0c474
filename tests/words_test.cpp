// Encoded words in header values, and header-wide decoding.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mime/decoders.h"
#include "support/header_text.h"
#include "support/lines.h"
#include "support/sweep.h"
#include "support/utf8_check.h"

namespace {

using support::lines_of;

// A null result sets ok to false and leaves text empty, so a value that decodes to nothing (ok,
// "") stays distinct from one that was rejected or ran out of memory.
struct Decoded {
    bool ok;
    std::string text;
};

// Decodes a copy of value and checks that the input is restored.
Decoded decode(const std::string &value) {
    // The decoder takes a writable buffer, so it works on this copy and value stays as the
    // reference for the restore check.
    std::string input = value;
    char *out = mime_decode_words(input.data());
    // Checked before the null test, so the restore rule also covers rejected values and failed
    // allocations.
    EXPECT_EQ(input, value) << "input must be restored";
    if (!out) return {false, ""};
    std::string text = out;
    // The result block belongs to the caller. Its text is copied out first, and without this free
    // the block count in TearDown would no longer match.
    slab_cbcontext_free(out, "test", __LINE__);
    return {true, text};
}

// Gives each test the same starting language and checks that it returns every block it took. A
// test that builds a header must therefore free it before it ends.
class Words : public ::testing::Test {
  protected:
    void SetUp() override {
        mailhdr_init();
        velt_set_language(nullptr);
        // Read last in SetUp, so blocks that initialisation may keep are part of the baseline and
        // do not count as leaks.
        live = slab_test_live_blocks();
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, so the failure setting and the language are
        // reset here rather than at the end of each test.
        slab_test_fail_after(-1);
        velt_set_language(nullptr);
        EXPECT_EQ(slab_test_live_blocks(), live) << "blocks leaked";
    }
    long live = 0;
};

TEST_F(Words, Values) {
    struct Case {
        // For the base64 rows, count the bits: "SGl" holds 18, which give the bytes "H" and "i"
        // and leave 2 spare bits that are dropped. In "SGkhI" the first four letters give "Hi!"
        // and the last "I" has only 6 bits, too few for a byte.
        std::string value;
        std::string expected;
        const char *note;
    } cases[] = {
        {"", "", "empty"},
        {"Hello", "Hello", "no words"},
        {"=?utf-8?Q?caf=C3=A9?=", "caf\xC3\xA9", "Q word"},
        {"=?UTF-8?b?Y2Fmw6k=?=", "caf\xC3\xA9", "lower-case letter"},
        {"=?utf-8?B?SGk=?=", "Hi", "short base64 word"},
        {"=?utf-8?B?RGVsaXZlcnkgZmFpbHVyZSBub3RpZmljYXRpb25=?=", "Delivery failure notification",
         "spare bits of the last group dropped"},
        {"=?utf-8?B?SGl?=", "Hi", "last group without padding"},
        {"=?utf-8?B?SGkhI?=", "Hi!", "a lone last sextet writes nothing"},
        {"=?iso-8859-1?q?a?= =?iso-8859-1?q?b?=", "ab", "adjacent words"},
        {"=?iso-8859-1?q?a?=\t =?iso-8859-1?q?b?=", "ab", "white space between words"},
        {"=?iso-8859-1?q?a?= x =?iso-8859-1?q?b?=", "a x b", "text between words"},
        {"x =?iso-8859-1?q?a?= y", "x a y", "space next to a word stays"},
        {"=?utf-8?Q?a_b?=", "a b", "underscore"},
        {"x=?utf-8?Q?"
         "?=y",
         "xy", "empty encoded text"},
        {"=??Q?abc?=", "abc", "empty charset name"},
        {"=?utf-8?X?abc?=", "abc", "unknown letter"},
        {"=?ISO-8859-2?Q?=B1?=", "\xC4\x85", "latin 2"},
        {"=?windows-1252?Q?=80?=", "\xE2\x82\xAC", "euro"},
        {"a\r\n b", "a   b", "controls become blanks, runs kept"},
        {"\t\n\v\f\r", "     ", "each white space byte a blank"},
        {"\x7F", "\x7F", "DEL copied"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "raw UTF-8 kept"},
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "raw 4-byte UTF-8 kept"},
        {"M\xFC"
         "nchen",
         "M*nchen", "raw latin 1 byte"},
        {"\x80", "*", "lone continuation byte"},
        {"\xC0\xAF", "**", "overlong form"},
        {"\xED\xA0\x80", "***", "surrogate"},
        {"\xF4\x90\x80\x80", "****", "above U+10FFFF"},
        {"\xE4\xB8", "**", "truncated sequence at the end"},
    };
    for (const Case &c : cases) {
        Decoded d = decode(c.value);
        // The first row expects empty text, which a null result would give as well, so comparing
        // the text alone would not be enough.
        EXPECT_TRUE(d.ok) << c.note;
        EXPECT_EQ(d.text, c.expected) << c.note;
    }
}

// One bad word rejects the whole value, even after a good one, as the last row shows. A bare "=?"
// in plain text is enough for that. The charsets iso-8859-10 and windows-1257 are refused here,
// while the made-up names in the fallback test below are decoded.
TEST_F(Words, RejectedValues) {
    const char *cases[] = {
        "=?iso-8859-10?Q?a?=",
        "a =?utf-8",
        "=?utf-8?",
        "=?utf-8?Q",
        "=?utf-8?Qx?=",
        "=?utf-8?Q?abc",
        "Price =?",
        "1+1=?2",
        "ok =?utf-8?Q?a?= =?windows-1257?Q?b?=",
    };
    for (const char *value : cases) EXPECT_FALSE(decode(value).ok) << value;
    // Called directly, because decode() would have to build a std::string from the null pointer.
    EXPECT_EQ(mime_decode_words(nullptr), nullptr);
}

// The same byte shows which charset was chosen for an unknown name: 0xB1 is U+00B1 in Latin 1 (C2
// B1 in UTF-8) but U+0105 in Latin 2 (C4 85). The result has two characters and no blank, because
// the words are adjacent.
TEST_F(Words, FallbackCharsetFollowsTheLanguage) {
    const std::string value = "=?x-unknown?Q?=B1?= =?x-other?Q?=B1?=";
    EXPECT_EQ(decode(value).text, "\xC2\xB1\xC2\xB1");
    velt_set_language("pl");
    EXPECT_EQ(decode(value).text, "\xC4\x85\xC4\x85");
    velt_set_language("PL");
    EXPECT_EQ(decode(value).text, "\xC2\xB1\xC2\xB1") << "exact comparison";
}

TEST_F(Words, GrowingWordsKeepRoomForWhatFollows) {
    // Ninety euro signs in windows-1252 base64 (270 bytes of UTF-8), then
    // plain text: the block grows beyond its first estimate.
    std::string euros(90, '\x80');
    std::string b64;
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Encodes three bytes at a time: 0x808080 splits into the sextets 32, 8, 2 and 0, which are
    // the letters "gICA". Ninety is a multiple of three, so no padding is needed, and 120 letters
    // decode to 270 bytes.
    for (size_t i = 0; i < euros.size(); i += 3) {
        unsigned v = 0x808080u;
        for (int k = 0; k < 4; ++k) b64 += alphabet[(v >> (18 - 6 * k)) & 63];
    }
    // These 100 bytes come after the word has outgrown its encoded length, so they are lost or
    // overrun the block if the growth leaves no room for the rest of the value.
    std::string plain(100, 'p');
    std::string expected;
    for (int i = 0; i < 90; ++i) expected += "\xE2\x82\xAC";
    EXPECT_EQ(decode("=?windows-1252?B?" + b64 + "?=" + plain).text, expected + plain);

    // A long UTF-8 word that fills the block, followed at once by another.
    std::string long_utf8;
    // Each euro sign takes nine encoded characters and three decoded bytes, so the word has 360
    // characters and yields 120 bytes.
    for (int i = 0; i < 40; ++i) long_utf8 += "=E2=82=AC";
    EXPECT_EQ(decode("=?utf-8?Q?" + long_utf8 + "?==?iso-8859-1?Q?=E4?=").text, [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "\xE2\x82\xAC";
        return s + "\xC3\xA4";
    }());
}

TEST_F(Words, ExhaustedMemoryGivesNullAndRestoresTheInput) {
    std::string long_word, long_text;
    // The comma joins both appends into one loop body. The word ends up with 300 encoded
    // characters, which stand for 100 Latin 1 bytes and 200 bytes of UTF-8.
    for (int i = 0; i < 100; ++i) long_word += "=E4", long_text += "\xC3\xA4";
    struct Case {
        std::string value;
        std::string expected;
        const char *note;
    } cases[] = {
        {"Re: =?utf-8?B?w6TDtsO8?= and =?iso-8859-1?Q?=E4?= done",
         "Re: \xC3\xA4\xC3\xB6\xC3\xBC and \xC3\xA4 done", "short words"},
        {"=?iso-8859-1?Q?" + long_word + "?= x", long_text + " x",
         "a word too long for the stack buffer"},
    };
    for (const Case &c : cases) {
        // Returning ok tells the sweep whether this run produced a result. A run that ends in null
        // has no text to compare, but decode() has still checked that the input was restored.
        support::sweep_until_done(c.note, [&] {
            Decoded d = decode(c.value);
            if (d.ok) {
                EXPECT_EQ(d.text, c.expected) << c.note;
            }
            return d.ok;
        });
    }
}

// ---- header-wide decoding ----------------------------------------------------

std::string joined(const stringlist *list) {
    // Lines are joined with nothing between them, so a folded value can be compared as one string
    // wherever the folds fall. A null list gives an empty string.
    std::string out;
    for (; list; list = list->next) out += list->text;
    return out;
}

// The caller owns the returned header and must free it. A line that fails to parse is reported,
// but the remaining lines are still added.
mailhdr *parse_header(std::initializer_list<std::string> lines) {
    mailhdr *h = mailhdr_alloc();
    // Each line is copied because the parser wants a writable buffer and the elements of an
    // initializer list are const.
    for (std::string line : lines) EXPECT_EQ(mailhdr_parseline(h, line.data()), 0) << line;
    return h;
}

TEST_F(Words, HeaderWideDecoding) {
    mailhdr *h = parse_header({
        "Subject: =?utf-8?Q?caf=C3=A9?= ok",
        "From: =?iso-8859-1?Q?J=FCrgen?= <j@example.org>",
        "X-Custom: =?utf-8?B?w6Q=?=",
        "X-Notice: =?utf-8?B?RGVsaXZlcnkgZmFpbHVyZSBub3RpZmljYXRpb25=?=",
        "Comment: bad =?utf-8?Q?x",
        "Keywords: =?utf-8?Q?first_line_of_a_longer_value_that_goes_on?=",
        " =?utf-8?Q?_and_on_past_the_fold_with_=C3=A4_and_more_words_here?=",
    });
    // Taken before decoding so that the addresses can be compared afterwards; equal text alone
    // would not show that the node was reused.
    stringlist *subject_node = mailhdr_get_value(h, FLD_SUBJECT);
    mailhdr_mimedecode(h);
    EXPECT_EQ(mailhdr_get_value(h, FLD_SUBJECT), subject_node) << "single line keeps its node";
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_SUBJECT)),
              std::vector<std::string>{"caf\xC3\xA9 ok"});
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_FROM)), "J\xC3\xBCrgen <j@example.org>");
    EXPECT_EQ(joined(mailhdr_nameget_value(h, "x-custom")), "\xC3\xA4");
    EXPECT_EQ(joined(mailhdr_nameget_value(h, "X-Notice")), "Delivery failure notification")
        << "the spare bits of a last base64 group are no byte";
    // The word has no closing "?=", so this value keeps its raw text while the other fields of the
    // same header are still decoded.
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_COMMENT)), "bad =?utf-8?Q?x")
        << "rejected value stays";
    // The decoded value has 90 bytes, so it cannot fit on one line of 76 and has to be folded
    // again. The blank between "on" and "and" comes from the leading underscore of the second
    // word, since the fold between the two words is dropped.
    std::vector<std::string> keywords = lines_of(mailhdr_get_value(h, FLD_KEYWORDS));
    EXPECT_GT(keywords.size(), 1u);
    for (const std::string &line : keywords) EXPECT_LE(line.size(), 76u) << line;
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_KEYWORDS)),
              "first line of a longer value that goes on and on past the fold with "
              "\xC3\xA4 and more words here");
    mailhdr_free(h);
}

TEST_F(Words, DecodingDiscardsParsedValuesAndKeepsEmptyValues) {
    mailhdr *h = parse_header({"Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=",
                               "Keywords: =?utf-8?Q?"
                               "?=",
                               " =?utf-8?Q?"
                               "?="});
    // This first match is needed for the test: if the field kept anything derived from the raw
    // text, the same pattern would still match after decoding.
    ASSERT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT, "=*"), 1);
    mailhdr_mimedecode(h);
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT, "=*"), 0);
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e"),
              1);
    // Two empty words on two lines shrink to a list with a single empty line, not to a missing
    // value.
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_KEYWORDS)), std::vector<std::string>{""})
        << "an empty decoded value is one empty line";
    mailhdr_free(h);
}

TEST_F(Words, HeaderWideDecodingUnderExhaustedMemory) {
    auto build = [] {
        return parse_header({"Subject: =?utf-8?Q?caf=C3=A9?=", "To: =?utf-8?B?w6Q=?= <a@x>",
                             " , b@x", "X-A: =?iso-8859-1?Q?=E4?=", "X-A: plain"});
    };
    // Decoded before the sweep starts, so it holds the complete result that each run is measured
    // against.
    mailhdr *reference = build();
    mailhdr_mimedecode(reference);
    struct State {
        mailhdr *h;
        std::vector<support::Lines> before; // each entry's lines, in visiting order
    };
    support::sweep(
        "header-wide decoding",
        [&] {
            State state{build(), {}};
            // Saves the lines in the same order in which the check below walks the fields, so a
            // running index is enough to pair them up.
            for (int n = 0; n < MAILHDR_NFIELDS; ++n)
                for (mailhdr_fld *e = mailhdr_get(state.h, n); e; e = e->next)
                    state.before.push_back(lines_of(e->lines));
            return state;
        },
        [](State &state) {
            // Decoding reports no status here, so a constant 0 fills the result that the check
            // receives and ignores.
            mailhdr_mimedecode(state.h);
            return 0;
        },
        [&](State &state, int, bool reached) {
            size_t index = 0;
            bool all_decoded = true;
            for (int n = 0; n < MAILHDR_NFIELDS; ++n) {
                mailhdr_fld *r = mailhdr_get(reference, n);
                // The reference entry r advances together with e and is not tested for null. This
                // relies on decoding neither adding nor removing entries.
                for (mailhdr_fld *e = mailhdr_get(state.h, n); e;
                     e = e->next, r = r->next, ++index) {
                    support::Lines now = lines_of(e->lines);
                    bool decoded = now == lines_of(r->lines);
                    // Each entry must be either fully decoded or exactly as before; a half-decoded
                    // value fails. Entries are judged one by one, so a header with some fields
                    // decoded and others raw is accepted after a failure.
                    EXPECT_TRUE(decoded || now == state.before[index]) << e->name;
                    all_decoded = all_decoded && decoded;
                }
            }
            // Raw leftovers are excused only when the run really hit the failure.
            EXPECT_TRUE(all_decoded || reached) << "decoded in full without a failure";
            mailhdr_free(state.h);
        });
    mailhdr_free(reference);
}

// Values encoded by Python's email package decode to the original text.
TEST_F(Words, PythonEncodedValuesDecodeToTheOriginal) {
    std::ifstream fixture(MAILVIEW_SOURCE_DIR "/tests/data/encoded_words.tsv");
    ASSERT_TRUE(fixture) << "fixture missing";
    std::string row;
    int rows = 0;
    // A row is split at tabs: the expected text in hex, the first line of the value, then any
    // continuation lines as they stand.
    while (std::getline(fixture, row)) {
        std::vector<std::string> fields;
        std::stringstream split(row);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        ASSERT_GE(fields.size(), 2u);
        std::string expected;
        // Two hex digits make one byte, so "c3a4" becomes C3 A4. The bound i + 1 skips an odd
        // digit at the end.
        for (size_t i = 0; i + 1 < fields[0].size(); i += 2)
            expected += static_cast<char>(std::stoi(fields[0].substr(i, 2), nullptr, 16));
        mailhdr *h = mailhdr_alloc();
        std::string first = "Subject: " + fields[1];
        ASSERT_EQ(mailhdr_parseline(h, first.data()), 0);
        for (size_t i = 2; i < fields.size(); ++i)
            ASSERT_EQ(mailhdr_parseline(h, fields[i].data()), 0);
        mailhdr_mimedecode(h);
        EXPECT_EQ(joined(mailhdr_get_value(h, FLD_SUBJECT)), expected) << row;
        mailhdr_free(h);
        ++rows;
    }
    // Without a minimum, an empty or shortened fixture would pass unnoticed.
    EXPECT_GE(rows, 300);
}

} // namespace

namespace {

// A value is reported unchanged exactly when decoding gives it back.
TEST_F(Words, UnchangedValuesAreRecognised) {
    // Pieces are chosen to combine: "=" then "?" opens a word, and "\xC3" then "\x80" forms a
    // valid character although each alone is malformed.
    const std::string pieces[] = {"a",        " ",
                                  "=",        "?",
                                  "=?",       "\t",
                                  "\xC3\xA4", "\xC3",
                                  "\x80",     "\xF0\x9F\x98\x80",
                                  "x?=",      "=?utf-8?Q?a?=",
                                  "\x01",     "\x0E\x1F",
                                  "\r",       "plain text run"};
    // A fixed seed makes each run test the same values, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int n = static_cast<int>(seed % 7);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits are used because the low bits of this kind of generator repeat after
            // very short cycles.
            text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        // This extra step is essential: a round with no pieces skips the loop, and with the seed
        // unchanged all later rounds would be empty too.
        seed = seed * 1103515245u + 12345u;
        Decoded d = decode(text);
        // A rejected value counts as changed, so mime_words_unchanged must return false for it.
        bool same = d.ok && d.text == text;
        EXPECT_EQ(mime_words_unchanged(text.c_str(), text.size()), same) << text;
    }
}

} // namespace

namespace {

// Every class of malformed UTF-8 in a UTF-8 word, by Q and by B: each byte
// outside a well-formed sequence becomes "*", so the length stays; the
// well-formed rest is kept byte for byte.
TEST_F(Words, MalformedUtf8InWordsBecomesStars) {
    // The rows with split characters fix when validity is judged: C3 and A4 from two adjacent
    // UTF-8 words form one character, so the bytes must be joined first. A stray A4 after a
    // converted Latin 1 word still becomes "*" and leaves the character before it intact.
    struct Case {
        std::string value;
        std::string expected;
        const char *note;
    } cases[] = {
        {"=?utf-8?Q?a=80b?=", "a*b", "lone continuation byte"},
        {"=?utf-8?Q?a=C3?=", "a*", "truncated at the end"},
        {"=?utf-8?Q?=E2=82x?=", "**x", "truncated before ASCII"},
        {"=?utf-8?Q?=C0=AF?=", "**", "overlong two-byte form"},
        {"=?utf-8?Q?=E0=80=AF?=", "***", "overlong three-byte form"},
        {"=?utf-8?Q?=F0=8F=BF=BF?=", "****", "overlong four-byte form"},
        {"=?utf-8?Q?=ED=A0=80?=", "***", "surrogate"},
        {"=?utf-8?Q?=F4=90=80=80?=", "****", "above U+10FFFF"},
        {"=?utf-8?Q?=F5=80=80=80?=", "****", "lead byte above U+10FFFF"},
        {"=?utf-8?Q?=F8=88=80=80=80?=", "*****", "five-byte form"},
        {"=?utf-8?Q?=FE=FF?=", "**", "0xFE and 0xFF"},
        {"=?utf-8?B?wK8=?=", "**", "overlong form by base64"},
        {"=?utf-8?X?\xC3?=", "*", "undecoded text of an unknown letter"},
        {"=?us-ascii?Q?=C3=A4?=", "**", "US-ASCII"},
        {"=?utf-8?Q?=C3=A4=E2=82=AC=F0=9F=98=80?=", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
         "well-formed text stays"},
        {"=?utf-8?Q?=C3?= =?utf-8?Q?=A4?=", "\xC3\xA4", "a character split across adjacent words"},
        {"=?utf-8?Q?=C3?= x =?utf-8?Q?=A4?=", "* x *", "halves apart are no character"},
        {"=?utf-8?Q?a=0D=0Ab?=", "a\r\nb", "decoded line breaks are returned"},
        {"=?utf-8?Q?a=00b?= c", "a c", "a decoded NUL ends the word's text"},
        {"=?utf-8?B?YQBi?=", "a", "a NUL decoded by base64"},
        {"=?iso-8859-1?Q?=E4?= =?utf-8?Q?=A4?=", "\xC3\xA4*",
         "a converted character before a stray continuation stays whole"},
        {"=?utf-8?Q?=C3?= =?iso-8859-1?Q?=A4?=", "*\xC2\xA4",
         "a lead byte before a converted word"},
        {"\xC3\xA4 =?utf-8?Q?=A4?=", "\xC3\xA4 *", "raw UTF-8 before a UTF-8 word"},
    };
    for (const Case &c : cases) {
        Decoded d = decode(c.value);
        EXPECT_TRUE(d.ok) << c.note;
        EXPECT_EQ(d.text, c.expected) << c.note;
    }
}

// Values built at random from words whose decoded bytes are known and from
// well-formed text between them decode as the plain reading: the pieces
// joined (blanks between two words dropped), then every byte outside a
// well-formed sequence made "*".  Characters may be split across words.
TEST_F(Words, Utf8WordsJoinedThenMadeValid) {
    // The us-ascii piece already lists "*" as its decoded form, because its byte can never pair up
    // with a following A4, whereas the same byte from a UTF-8 word can.
    struct Piece {
        const char *value;
        const char *decoded; // null for text between words, copied as it is
    } pieces[] = {
        {"=?utf-8?Q?=C3?=", "\xC3"},
        {"=?utf-8?Q?=A4?=", "\xA4"},
        {"=?utf-8?B?4oI=?=", "\xE2\x82"},
        {"=?UTF-8?Q?=AC=F0=9F?=", "\xAC\xF0\x9F"},
        {"=?utf-8?Q?=98=80x?=", "\x98\x80x"},
        {"=?utf-8?Q?=ED=A0?=", "\xED\xA0"},
        {"=?iso-8859-1?Q?=E4?=", "\xC3\xA4"},
        {"=?us-ascii?Q?=C3?=", "*"},
        {" ", nullptr},
        {"x", nullptr},
        {"\xC3\xA4", nullptr},
        {"\xE2\x82\xAC", nullptr},
    };
    constexpr size_t n_pieces = sizeof pieces / sizeof pieces[0];
    uint32_t seed = 4711;
    // Captures the seed by reference, so each call continues the sequence. The result lies between
    // 0 and 65535.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string value, joined_text;
        bool had_word = false;
        size_t word_end = 0; // joined_text size after the last word
        bool only_blanks = false;
        for (unsigned i = 0, n = next() % 8; i < n; ++i) {
            const Piece &piece = pieces[next() % n_pieces];
            value += piece.value;
            if (!piece.decoded) {
                joined_text += piece.value;
                // Stays true only while everything since the last word is a blank; one other piece
                // clears it until the next word.
                only_blanks = only_blanks && std::string(piece.value) == " ";
                continue;
            }
            // Cuts off the blanks between two words. For C3, a blank and A4, the text shrinks from
            // two bytes back to one before A4 is added, which gives C3 A4. With nothing in
            // between, the size does not change.
            if (had_word && only_blanks) joined_text.resize(word_end);
            joined_text += piece.decoded;
            word_end = joined_text.size();
            had_word = true;
            only_blanks = true;
        }
        Decoded d = decode(value);
        ASSERT_TRUE(d.ok) << value;
        // Validity is applied once to the whole joined text, so characters split across words are
        // complete by then.
        ASSERT_EQ(d.text, reference::made_valid(joined_text)) << value;
    }
}

// Header-wide decoding stores each decoded CR and LF as a blank: the header
// written back and parsed again has exactly the fields it had.
// A decoded CR or LF becomes a blank wherever it falls in the value: before,
// across and after each run of eight bytes.
TEST_F(Words, DecodedLineBreaksBecomeBlanksAtEveryPosition) {
    // Twenty start positions cover more than two runs of eight. With 7 letters before "=0D=0A",
    // for example, the CR is the last byte of the first run and the LF opens the second.
    for (size_t before = 0; before < 20; ++before) {
        for (const char *line_break : {"=0D", "=0A", "=0D=0A", "=0A=0A=0D"}) {
            std::string value = "=?utf-8?Q?" + std::string(before, 'a') + line_break + "b?=";
            // Each encoded break takes three characters, so "=0A=0A=0D" counts as 3 and must give
            // three blanks.
            size_t breaks = std::string(line_break).size() / 3;
            std::string expected = std::string(before, 'a') + std::string(breaks, ' ') + "b";
            mailhdr *h = parse_header({"Subject: " + value});
            mailhdr_mimedecode(h);
            EXPECT_EQ(joined(mailhdr_get_value(h, FLD_SUBJECT)), expected) << value;
            mailhdr_free(h);
        }
    }
}

// The decoded words contain line breaks followed by text that looks like further fields. Written
// back unchanged, that text would start lines of its own, so the test does the full round trip of
// decoding, writing and parsing again.
TEST_F(Words, DecodedLineBreaksCannotAddFields) {
    mailhdr *h = parse_header({
        "Subject: =?utf-8?q?Hi=0D=0AX-ZOLRecTime:_1=0D=0AFrom:_boss@corp.example?=",
        "Keywords: =?utf-8?Q?a=0A?=",
        " =?utf-8?B?DQpUbzogeEB5?=",
    });
    mailhdr_mimedecode(h);
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_SUBJECT)),
              "Hi  X-ZOLRecTime: 1  From: boss@corp.example");
    // The three blanks are the LF that ends the first word and the CR and LF that begin the
    // second.
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_KEYWORDS)), "a   To: x@y");
    std::string text = support::header_text(h);
    mailhdr_free(h);

    mailhdr *again = mailhdr_alloc();
    // Feeds the written header back line by line without the CRLF. Text after the last CRLF would
    // not be parsed.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = text.substr(at, end - at);
        EXPECT_EQ(mailhdr_parseline(again, line.data()), 0) << line;
    }
    size_t subjects = 0;
    for (mailhdr_fld *e = mailhdr_get(again, FLD_SUBJECT); e; e = e->next) ++subjects;
    EXPECT_EQ(subjects, 1u);
    // The input had none of these three fields, so finding one would mean that decoded text had
    // turned into a field.
    EXPECT_EQ(mailhdr_get(again, FLD_X_ZOLRECTIME), nullptr);
    EXPECT_EQ(mailhdr_get(again, FLD_FROM), nullptr);
    EXPECT_EQ(mailhdr_get(again, FLD_TO), nullptr);
    mailhdr_free(again);
}

} // namespace
