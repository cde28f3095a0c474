// Encoded words in header values: the word decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mime/decoders.h"
#include "support/header_lines.h"
#include "support/sweep.h"
#include "support/utf8_check.h"

namespace {


// Puts header values through mime_decode_words and compares the text that comes back, mostly by
// way of decode(), which turns the result into a flag and a string. Fixed tables pin accepted,
// refused and malformed values; generated values are checked against a second answer, either
// mime_words_unchanged or pieces joined by the test itself. A null result stands for a refused
// value or exhausted memory, while a non-null one is a block the caller must give back with
// slab_cbcontext_free. The language set by velt_set_language is shared state that decides how
// words with an unknown charset name are read.
struct Decoded {
    bool ok;
    std::string text;
};

// Decodes a copy of value and checks that the input is restored.
Decoded decode(const std::string &value) {
    std::string input = value;
    char *out = mime_decode_words(input.data());
    // Comes before the null test, so refused values and failed allocations are held to this rule
    // too.
    EXPECT_EQ(input, value) << "input must be restored";
    // Refusal and an empty result both leave text empty; ok alone tells them apart.
    if (!out) return {false, ""};
    std::string text = out;
    // The text has been copied by now, so callers of decode() own nothing that needs freeing.
    slab_cbcontext_free(out, "test", __LINE__);
    return {true, text};
}

// The tests rely on no language being set when they start: 0xB1 under an unknown charset name must
// first decode to U+00B1. A test that sets a language does not reset it at its end.
class Words : public support::WithoutLanguage {};

TEST_F(Words, Values) {
    // Base64 rows by bits: "SGl" is 18, 6, 37, or 010010 000110 100101, which gives 0x48 0x69
    // ("Hi") and drops the spare 01. In "SGkhI" the fifth letter has only six bits, too few for a
    // byte. Two literals are split on purpose: "\x9F" followed by "e" would read as one longer hex
    // escape, and "?" followed by "?=" would form a trigraph where those are enabled.
    struct Case {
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
        // Needed beside the text comparison: a refused value has empty text and would pass the
        // rows that expect "".
        EXPECT_TRUE(d.ok) << c.note;
        EXPECT_EQ(d.text, c.expected) << c.note;
    }
}

// An opening "=?" must lead to a complete word, even in prose such as "1+1=?2"; a bare "=" is
// accepted elsewhere. One refused word costs the whole value, as in the last row, where the first
// word is good. Some charset names, such as iso-8859-10, are refused instead of being read with
// the fallback charset.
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
    // Called directly because decode() takes a std::string, which cannot stand for null.
    EXPECT_EQ(mime_decode_words(nullptr), nullptr);
}

TEST_F(Words, FallbackCharsetFollowsTheLanguage) {
    // Byte 0xB1 tells the charsets apart: it is U+00B1 (C2 B1) in Latin 1 and U+0105 (C4 85) in
    // Latin 2. Two different unknown names show that both take the same fallback.
    const std::string value = "=?x-unknown?Q?=B1?= =?x-other?Q?=B1?=";
    EXPECT_EQ(decode(value).text, "\xC2\xB1\xC2\xB1");
    velt_set_language("pl");
    EXPECT_EQ(decode(value).text, "\xC4\x85\xC4\x85");
    // Set while "pl" is in force, so the result also shows that an unmatched language brings back
    // the default instead of keeping the former charset.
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
    for (size_t i = 0; i < euros.size(); i += 3) {
        unsigned v = 0x808080u;
        // Cuts 24 bits into four sextets, highest first: 0x808080 gives 32, 8, 2, 0, or "gICA".
        // Ninety bytes are thirty full groups, so no padding is needed.
        for (int k = 0; k < 4; ++k) b64 += alphabet[(v >> (18 - 6 * k)) & 63];
    }
    std::string plain(100, 'p');
    std::string expected;
    for (int i = 0; i < 90; ++i) expected += "\xE2\x82\xAC";
    // The value has 17 + 120 + 2 + 100 = 239 bytes and the result 270 + 100 = 370, so a block
    // sized by the input would be too small.
    EXPECT_EQ(decode("=?windows-1252?B?" + b64 + "?=" + plain).text, expected + plain);

    // A long UTF-8 word that fills the block, followed at once by another.
    std::string long_utf8;
    // Here the text shrinks instead: nine encoded characters become three bytes, 360 becoming 120.
    // The Latin 1 word after it still needs two bytes for its single one.
    for (int i = 0; i < 40; ++i) long_utf8 += "=E2=82=AC";
    EXPECT_EQ(decode("=?utf-8?Q?" + long_utf8 + "?==?iso-8859-1?Q?=E4?=").text, [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "\xE2\x82\xAC";
        return s + "\xC3\xA4";
    }());
}

TEST_F(Words, ExhaustedMemoryGivesNullAndRestoresTheInput) {
    std::string long_word, long_text;
    // Both strings grow in step: 300 encoded characters stand for 100 Latin 1 bytes, which become
    // 200 bytes of UTF-8.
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
        support::sweep_until_done(c.note, [&] {
            Decoded d = decode(c.value);
            // Null is an accepted outcome of a run and is handed to the sweep as false. A non-null
            // result must be complete, so a shortage of memory cannot pass as shortened text.
            if (d.ok) {
                EXPECT_EQ(d.text, c.expected) << c.note;
            }
            return d.ok;
        });
    }
}

// A value is reported unchanged exactly when decoding gives it back.
// A byte the decoder must look at, at every position of plain runs of every
// length up to 24: the runs around it are copied whole, in a block of
// exactly the value's bytes and its NUL (so that a read beyond them shows
// under AddressSanitizer).
TEST_F(Words, RunsAroundEveryKindOfByteAtEveryPosition) {
    struct Case {
        std::string piece;
        std::string expected;
        const char *note;
    } cases[] = {
        {"\t", " ", "white space other than the blank"},
        {"=", "=", "an equals sign without a word"},
        {"\xC3\xA4", "\xC3\xA4", "well-formed UTF-8"},
        {"\x80", "*", "a stray continuation byte"},
        {"\x01", "\x01", "a control byte"},
        {"=?utf-8?q?=C3=A4?=", "\xC3\xA4", "a word"},
    };
    const std::string letters = "abcdefghijklmnopqrstuvwx";
    for (const Case &c : cases) {
        for (size_t length = 0; length <= letters.size(); ++length) {
            // Including at == length puts the piece behind the last letter too. That makes 1 + 2 +
            // ... + 25 = 325 values for each piece.
            for (size_t at = 0; at <= length; ++at) {
                std::string before = letters.substr(0, at), after = letters.substr(at, length - at);
                std::string value = before + c.piece + after;
                // A std::string may have spare capacity behind its NUL, where a read too far would
                // go unnoticed. For the same reason decode(), which makes a string copy, is not
                // used here.
                std::vector<char> block(value.size() + 1);
                std::memcpy(block.data(), value.c_str(), block.size());
                char *out = mime_decode_words(block.data());
                ASSERT_NE(out, nullptr) << c.note << ": " << value;
                EXPECT_EQ(std::string(out), before + c.expected + after) << c.note << ": " << value;
                slab_cbcontext_free(out, "test", __LINE__);
                // Reads the same block after decoding, so it also relies on the decoder having
                // restored it.
                EXPECT_EQ(mime_words_unchanged(block.data(), value.size()), c.expected == c.piece)
                    << c.note << ": " << value;
            }
        }
    }
}

TEST_F(Words, UnchangedValuesAreRecognised) {
    // Neighbours can join into something new: "=" and "?" open a word, and "\xC3" before "\x80" is
    // a well-formed character although each alone is malformed.
    const std::string pieces[] = {"a",        " ",
                                  "=",        "?",
                                  "=?",       "\t",
                                  "\xC3\xA4", "\xC3",
                                  "\x80",     "\xF0\x9F\x98\x80",
                                  "x?=",      "=?utf-8?Q?a?=",
                                  "\x01",     "\x0E\x1F",
                                  "\r",       "plain text run"};
    uint32_t seed = 12345;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int n = static_cast<int>(seed % 7);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The high bits are used because the low bits of such a generator repeat quickly; with
            // 16 pieces, the lowest four would come round every 16 steps.
            text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        // Steps the seed even when n is 0; otherwise an empty text would leave it unchanged and
        // all later rounds would be empty too.
        seed = seed * 1103515245u + 12345u;
        Decoded d = decode(text);
        // A refused value counts as changed, so mime_words_unchanged must answer false for it.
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
    // Bytes of adjacent UTF-8 words are judged after joining, so C3 and A4 from two words make one
    // character. Words in other charsets are converted first: Latin 1 E4 is already C3 A4, which
    // leaves a following A4 stray, and US-ASCII turns C3 and A4 into two stars although they would
    // pair in UTF-8.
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
    // Several pieces complete each other: E2 82, then AC F0 9F, then 98 80 x read as U+20AC,
    // U+1F600 and "x". The US-ASCII piece is listed as "*" because its byte is replaced within its
    // own word and must not pair with a following A4.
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
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string value, joined_text;
        bool had_word = false;
        size_t word_end = 0; // joined_text size after the last word
        // True while nothing but blanks has come since the last word; other text turns it off
        // until the next word.
        bool only_blanks = false;
        for (unsigned i = 0, n = next() % 8; i < n; ++i) {
            const Piece &piece = pieces[next() % n_pieces];
            value += piece.value;
            if (!piece.decoded) {
                joined_text += piece.value;
                only_blanks = only_blanks && std::string(piece.value) == " ";
                continue;
            }
            // Cuts off the blanks between two words. For C3, two blanks and A4, the text goes from
            // three bytes back to one before A4 is added; with no blanks between, the size stays.
            if (had_word && only_blanks) joined_text.resize(word_end);
            joined_text += piece.decoded;
            word_end = joined_text.size();
            had_word = true;
            only_blanks = true;
        }
        Decoded d = decode(value);
        ASSERT_TRUE(d.ok) << value;
        // Validity is applied once to the whole joined text; done piece by piece, it would turn
        // split characters into stars.
        ASSERT_EQ(d.text, reference::made_valid(joined_text)) << value;
    }
}

} // namespace
