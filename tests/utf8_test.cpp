/*
 * Checks four things: finding a charset by name, reading it from a Content-Type text, converting
 * text to UTF-8 into a growing buffer, and measuring, repairing and cutting UTF-8. Fixed tables
 * pin down the edge cases, and slower independent models supply the expected results for large
 * generated inputs: a linear alias scan, step-by-step growth arithmetic, iconv, and code point
 * arithmetic. The alias rows feed both the scan and the names built from it, so their order is
 * part of what is tested. The conversion tests share one owner of block, cursor and capacity,
 * which the converter updates through pointers. Random inputs come from generators with constant
 * seeds, so a failing case comes back on the next run.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <random>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "host_controls.h"
#include "support/utf8_check.h"
#include "utf8/utf8.h"
#include "support/sweep.h"

namespace {

// ---- charset_lookup --------------------------------------------------------

TEST(CharsetLookup, Names) {
    // A result of 0 means the name was not recognised. A name matches if it is the beginning of an
    // alias, ignoring case and whatever follows a colon. It may be shorter than the alias but not
    // longer, so "windows-125" is found and "utf-8 " is not.
    struct Case {
        const char *name;
        int charset;
        const char *note;
    } cases[] = {
        {nullptr, 0, "null"},
        {"", CHARSET_UTF8, "empty name matches the first alias"},
        {":1987", CHARSET_UTF8, "nothing before the colon"},
        {"UTF-8", CHARSET_UTF8, "case"},
        {"utf", CHARSET_UTF8, "beginning of an alias"},
        {"u", CHARSET_UTF8, "beginning of an alias"},
        {"us", CHARSET_US_ASCII, "alias us"},
        {"ISO_8859-1:1987", CHARSET_ISO_8859_1, "part before the colon"},
        {"ISO_646.irv:1991", CHARSET_US_ASCII, "part before the colon"},
        {"ISO-8859-1", CHARSET_ISO_8859_1, ""},
        {"iso-8859-15", CHARSET_ISO_8859_15, "longer alias of a later row"},
        {"ISO-8859", CHARSET_ISO_8859_1, "beginning"},
        {"latin10", CHARSET_ISO_8859_16, ""},
        {"latin1", CHARSET_ISO_8859_1, ""},
        {"latin", CHARSET_ISO_8859_1, "beginning"},
        {"csISOLatin10", CHARSET_ISO_8859_16, ""},
        {"l", CHARSET_ISO_8859_1, "beginning"},
        {"IBM", CHARSET_ISO_8859_1, "beginning of ibm819"},
        {"ANSI", CHARSET_US_ASCII, "beginning"},
        {"windows", CHARSET_WINDOWS_1250, "beginning"},
        {"windows-125", CHARSET_WINDOWS_1250, "beginning"},
        {"Windows-1252", CHARSET_WINDOWS_1252, ""},
        {"windows-1254", CHARSET_WINDOWS_1254, ""},
        {"windows-1257", CHARSET_WINDOWS_1257, ""},
        {"cp1252", 0, "not an alias"},
        {"ascii", 0, "not an alias"},
        {"iso8859-1", 0, "not an alias"},
        {"windows-1251", 0, "not an alias"},
        {"utf-16", 0, "not an alias"},
        {"utf-8 ", 0, "anything after the alias"},
        {"ISO-8859-1;", 0, "anything after the alias"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(charset_lookup(c.name), c.charset)
            << (c.name ? c.name : "(null)") << ": " << c.note;
}

// Row order matters because a shortened name can begin aliases of several rows, and the first such
// row wins. "l" begins both "latin1" and "latin9" and must give ISO-8859-1. Order within a row
// does not change the result, since its aliases share one charset.
struct AliasRow {
    int charset;
    std::vector<std::string> aliases;
};

// The alias table, row by row in lookup order.
const std::vector<AliasRow> alias_rows = {
    {CHARSET_UTF8, {"utf-8", "utf8"}},
    {CHARSET_ISO_8859_1,
     {"ISO-8859-1", "ISO_8859-1", "latin1", "iso-ir-100", "l1", "ibm819", "cp819", "csISOLatin1"}},
    {CHARSET_ISO_8859_15, {"ISO-8859-15", "ISO_8859-15", "latin9", "l9", "csISOLatin9"}},
    {CHARSET_US_ASCII,
     {"us-ascii", "us", "iso646-US", "iso-ir-6", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO_646.irv",
      "ISO646-US", "IBM367", "cp367", "csASCII"}},
    {CHARSET_ISO_8859_2, {"ISO-8859-2", "ISO_8859-2", "latin2", "iso-ir-101", "l2", "csISOLatin2"}},
    {CHARSET_ISO_8859_3, {"ISO-8859-3", "ISO_8859-3", "latin3", "iso-ir-109", "l3", "csISOLatin3"}},
    {CHARSET_ISO_8859_4, {"ISO-8859-4", "ISO_8859-4", "latin4", "iso-ir-110", "l4", "csISOLatin4"}},
    {CHARSET_ISO_8859_9, {"ISO-8859-9", "ISO_8859-9", "latin5", "iso-ir-148", "l5", "csISOLatin5"}},
    {CHARSET_ISO_8859_10,
     {"ISO-8859-10", "ISO_8859-10", "latin6", "iso-ir-157", "l6", "csISOLatin6"}},
    {CHARSET_ISO_8859_13, {"ISO-8859-13", "ISO_8859-13", "latin7", "l7", "csISOLatin7"}},
    {CHARSET_ISO_8859_14, {"ISO-8859-14", "ISO_8859-14", "latin8", "l8", "csISOLatin8"}},
    {CHARSET_ISO_8859_16, {"ISO-8859-16", "ISO_8859-16", "latin10", "l10", "csISOLatin10"}},
    {CHARSET_WINDOWS_1250, {"windows-1250"}},
    {CHARSET_WINDOWS_1252, {"windows-1252"}},
    {CHARSET_WINDOWS_1254, {"windows-1254"}},
    {CHARSET_WINDOWS_1257, {"windows-1257"}},
};

// Every alias, in upper and in lower case, finds its own row.
TEST(CharsetLookup, EveryAliasFindsItsRow) {
    // This holds only while a row whose alias begins another row's alias comes first. "latin1"
    // also begins "latin10", so the ISO-8859-1 row has to stand before the ISO-8859-16 row.
    for (const AliasRow &row : alias_rows) {
        // The alias is taken by value because the case changes below overwrite it in place.
        for (std::string alias : row.aliases) {
            EXPECT_EQ(charset_lookup(alias.c_str()), row.charset) << alias;
            // The cast to unsigned char is needed because toupper and tolower are undefined for
            // negative values other than EOF, and plain char may be signed.
            for (char &c : alias) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(charset_lookup(alias.c_str()), row.charset) << alias;
            for (char &c : alias) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(charset_lookup(alias.c_str()), row.charset) << alias;
        }
    }
}

// The lookup as a plain scan of every alias in table order, for comparison.
int linear_lookup(const char *name) {
    // Length of the part before the first colon, or of the whole name if it has none.
    // "ISO_646.irv:1991" gives 11. For an empty name or one starting with a colon it is 0, a
    // comparison of no bytes succeeds at once, and the first row is returned.
    size_t n = std::strcspn(name, ":");
    // Comparing only n bytes accepts a name that is the beginning of an alias. A name longer than
    // the alias fails, because the alias's NUL then meets a further byte of the name: "utf-8 " has
    // n = 6 and differs at the sixth byte.
    for (const AliasRow &row : alias_rows)
        for (const std::string &alias : row.aliases)
            if (strncasecmp(name, alias.c_str(), n) == 0) return row.charset;
    return 0;
}

// Any difference from the scan counts, including a different choice among several rows that match
// the same shortened name.
TEST(CharsetLookup, AgreesWithAScanOfEveryAlias) {
    std::vector<std::string> names = {"", ":", ":utf-8", "\xC4", "x", "-"};
    for (const AliasRow &row : alias_rows) {
        for (const std::string &alias : row.aliases) {
            // k runs up to and including the alias length, so both the empty beginning and the
            // full alias are tried.
            for (size_t k = 0; k <= alias.size(); ++k) {
                std::string prefix = alias.substr(0, k), upper = prefix;
                for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
                // The tails test the end of the match: ":x" must be ignored, while the others
                // lengthen the name and may break the match or lead to another alias, as "latin"
                // followed by "1" does.
                for (const char *tail : {"", ":x", "x", "1", "-"}) {
                    names.push_back(prefix + tail);
                    names.push_back(upper + tail);
                }
            }
        }
    }
    std::mt19937 random(7);
    // Letters, digits and punctuation that occur in the aliases, plus the colon, so that short
    // random names have a fair chance of matching something.
    const char letters[] = "aeiIlLsSuUtTcCfFwWnN0123456789-_:.";
    for (int i = 0; i < 20000; ++i) {
        std::string name(random() % 8, ' ');
        // Subtracting 1 keeps the array's closing NUL from being drawn, which would cut the name
        // short.
        for (char &c : name) c = letters[random() % (sizeof letters - 1)];
        names.push_back(name);
    }
    for (const std::string &name : names)
        ASSERT_EQ(charset_lookup(name.c_str()), linear_lookup(name.c_str())) << '"' << name << '"';
}

// A name given by its length alone, in a block of exactly that many bytes (so
// that a read beyond them shows under AddressSanitizer), is looked up as the
// same name ended by a NUL.
TEST(CharsetLookup, SpansAgreeWithTheirNamesAlone) {
    // Hand-picked lengths around the limits: a colon as the last byte, a full alias, the same
    // alias with one byte too many, and long text after a colon or after an alias.
    std::vector<std::string> names = {"", ":", "utf-8:", "ansi_x3.4-1968", "ansi_x3.4-19680",
                                      "ANSI_X3.4-1968:utf-8", "windows-1252:xxxxxxxxxxxxxxxxx",
                                      "iso-8859-15-and-more-than-sixteen"};
    for (const AliasRow &row : alias_rows)
        for (const std::string &alias : row.aliases)
            for (size_t k = 0; k <= alias.size(); ++k)
                for (const char *tail : {"", ":x", "x"}) names.push_back(alias.substr(0, k) + tail);
    for (const std::string &name : names) {
        // The vector holds no terminator, so the length is the only limit the lookup has. For the
        // empty name data() may be a null pointer with length 0, and the first row is still
        // expected.
        std::vector<char> span(name.begin(), name.end());
        span.shrink_to_fit();
        ASSERT_EQ(charset_lookup_span(span.data(), span.size()), linear_lookup(name.c_str()))
            << '"' << name << '"';
    }
}

// ---- charset_from_content_type ---------------------------------------------

TEST(CharsetFromContentType, Parameter) {
    // Here 0 covers both a missing parameter and a value the lookup does not know. An empty value
    // is different: it goes through the lookup as an empty name and so gives CHARSET_UTF8, which
    // is why "charset=" does not yield 0.
    struct Case {
        std::string text;
        int charset;
        const char *note;
    } cases[] = {
        {"", 0, "empty text"},
        {"text/plain", 0, "no parameter"},
        {"text/plain; charset=iso-8859-1", CHARSET_ISO_8859_1, ""},
        {"text/plain; charset=\"UTF-8\"", CHARSET_UTF8, "quoted"},
        {"text/html; charset=windows-1257", CHARSET_WINDOWS_1257, ""},
        {"text/plain; charset=iso-8859-1; format=flowed", CHARSET_ISO_8859_1, "';' dropped"},
        {"text/plain;charset=utf-8;format=flowed", CHARSET_UTF8, "no blank: ends at ';'"},
        {"text/plain; charset=utf-8;format=flowed; delsp=yes", 0, "runs up to the blank"},
        {"text/plain; charset=ISO-8859-15 (Latin 9)", CHARSET_ISO_8859_15, "ends at blank"},
        {"text/plain; charset=us-ascii\r\n", CHARSET_US_ASCII, "ends at CR"},
        {"text/plain; charset=us-ascii\r\n\tformat=flowed", CHARSET_US_ASCII, "CR before blank"},
        {"text/plain; charset=us-ascii\t", 0, "a tab does not end the value"},
        {"text/plain; charset=us-ascii\n", 0, "a line feed does not end the value"},
        {"text/plain; charset= \"windows-1252\"", CHARSET_WINDOWS_1252, "one byte before quote"},
        {"text/plain; charset= \"koi8-r\"", 0, "not recognised"},
        {"text/plain; charset=\"iso-8859-1", 0, "no closing quote"},
        {"text/plain; charset= \"iso-8859-1", 0, "no closing quote after one byte"},
        {"text/plain; charset=\"\"", CHARSET_UTF8, "empty quoted value"},
        {"text/plain; charset= utf-16", CHARSET_UTF8, "blank after '=': empty value"},
        {"text/plain; Charset=utf-8", 0, "capital C"},
        {"text/plain; charset =utf-8", CHARSET_UTF8, "blank before '='"},
        {"text/plain; charset  =utf-8", CHARSET_UTF8, "two blanks before '='"},
        {"text/plain; charset   =utf-8", 0, "'=' too far"},
        {"charset", 0, "text ends after the word"},
        {"charset=", CHARSET_UTF8, "text ends after '=': empty value"},
        {"charset=u", CHARSET_UTF8, "one byte before the end"},
        {"charset=\"utf-8\";", CHARSET_UTF8, "quoted"},
        {"charset=\"utf-8;\"", CHARSET_UTF8, "';' dropped inside quotes too"},
        {std::string(59, 'x') + "charset=iso-8859-2", CHARSET_ISO_8859_2, "begins at 59"},
        {std::string(60, 'x') + "charset=iso-8859-2", 0, "begins at 60"},
        {"xcharset=latin2", CHARSET_ISO_8859_2, "inside a word"},
        {"charsetcharset=latin2", 0, "only the first occurrence counts"},
        {"charset charset=latin2", 0, "only the first occurrence counts"},
    };
    for (const Case &c : cases) {
        // The text is copied into its own block, with the NUL as the last byte, so that reading
        // past the terminator leaves the block and the function gets writable memory.
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        EXPECT_EQ(charset_from_content_type(text.data()), c.charset) << c.text << ": " << c.note;
        // Dropping a ';' or ending the value at a blank must not be done by writing into the
        // caller's text, so the bytes are compared again after the call.
        EXPECT_EQ(std::string(text.data(), text.size() - 1), c.text) << "text changed";
    }
}

// ---- charset_to_utf8 -------------------------------------------------------

// An output buffer over the platform allocator.
struct Buffer {
    // The cursor points into the block at the place where the next byte goes, and capacity counts
    // all bytes of the block. The three belong together: when the block moves, the cursor must
    // move with it. The object must not be copied, since both copies would release the same block.
    char *block = nullptr;
    char *cursor = nullptr;
    uint32_t capacity = 0;
    // The used bytes are only skipped, not filled. A test that reads them back has to write them
    // first.
    explicit Buffer(uint32_t size, uint32_t used = 0) {
        block = static_cast<char *>(slab_dmalloc(size, "test", __LINE__));
        cursor = block + used;
        capacity = size;
    }
    // Releases whatever block is current, which after growth may not be the one allocated in the
    // constructor. A failed conversion must therefore leave a block that can still be released.
    ~Buffer() { slab_cbcontext_free(block, "test", __LINE__); }
    // Passes the addresses of all three fields, so the converter can replace the block and keep
    // cursor and capacity in step. The result is 0 for success, 1 for a refused charset and 2 for
    // exhausted memory.
    int convert(const std::string &text, int charset, unsigned *growths = nullptr) {
        return charset_to_utf8(text.c_str(), charset, &block, &cursor, &capacity, text.size(),
                               growths);
    }
    std::string text() const { return std::string(block, cursor); }
};

// Starts with only 4 bytes, so all but very short texts pass through growth as well. The checks
// are EXPECT because the fatal ASSERT macros can only be used in functions returning void.
std::string convert(const std::string &text, int charset) {
    Buffer buffer(4);
    EXPECT_EQ(buffer.convert(text, charset), 0) << text;
    EXPECT_EQ(*buffer.cursor, '\0');
    return buffer.text();
}

// For a Latin-1 byte the two output bytes follow from its value: 0xE4 gives 0xC0 | 3 = 0xC3 and
// 0x80 | 0x24 = 0xA4. The other rows pick out characters that need a table, among them three-byte
// ones such as the euro sign.
TEST(CharsetToUtf8, Bytes) {
    struct Case {
        int charset;
        std::string input;
        std::string expected;
        const char *note;
    } cases[] = {
        {CHARSET_ISO_8859_1, "A\xE4", "A\xC3\xA4", ""},
        {CHARSET_US_ASCII, "A\xE4", "A*", "8-bit bytes become *"},
        {CHARSET_US_ASCII, "\x01\x7F\x80\xFF", "\x01\x7F**", ""},
        {CHARSET_UTF8, "caf\xC3\xA9 \xFF\xC3", "caf\xC3\xA9 \xFF\xC3", "copied unvalidated"},
        {CHARSET_ISO_8859_15, "\xA4", "\xE2\x82\xAC", "euro sign"},
        {CHARSET_ISO_8859_1, "\xA4", "\xC2\xA4", ""},
        {CHARSET_ISO_8859_15, "\xBF", "\xC2\xBF", "Latin-1 above the table"},
        {CHARSET_WINDOWS_1252, "\x80", "\xE2\x82\xAC", ""},
        {CHARSET_WINDOWS_1250, "\x80", "\xE2\x82\xAC", ""},
        {CHARSET_WINDOWS_1254, "\x80", "\xE2\x82\xAC", ""},
        {CHARSET_ISO_8859_2, "\x80", "\xC2\x80", "C1 control"},
        {CHARSET_ISO_8859_2, "\xB9", "\xC5\xA1", "U+0161"},
        {CHARSET_WINDOWS_1250, "\xB9", "\xC4\x85", "U+0105"},
        {CHARSET_ISO_8859_2, "\xBF", "\xC5\xBC", "U+017C"},
        {CHARSET_WINDOWS_1250, "\xBF", "\xC5\xBC", "U+017C from the ISO-8859-2 table"},
        {CHARSET_WINDOWS_1254, "\xDD\xFD\xDC\x8E", "\xC4\xB0\xC4\xB1\xC3\x9C\xC5\xBD", ""},
        {CHARSET_WINDOWS_1252, "\x81", "\xE2\x82\xAC", "undefined: byte before"},
        {CHARSET_ISO_8859_3, "\xA5", "\xC2\xA4", "undefined: byte before"},
        {CHARSET_ISO_8859_9, "\xBF\xD0", "\xC2\xBF\xC4\x9E", ""},
        {CHARSET_ISO_8859_16, "\xA4", "\xE2\x82\xAC", ""},
        {CHARSET_ISO_8859_4, "\xA1", "\xC4\x84", ""},
        {CHARSET_ISO_8859_2, "", "", "empty"},
        {CHARSET_UTF8, "", "", "empty"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert(c.input, c.charset), c.expected) << c.charset << ": " << c.note;
}

TEST(CharsetToUtf8, RefusedCharsetsLeaveTheBufferAlone) {
    // ISO-8859-10, -13, -14 and windows-1257 have rows in the alias table, yet conversion refuses
    // them. A charset found by the lookup is thus no promise that the text can be converted, and
    // callers must check for result 1.
    for (int charset : {0, -1, 17, CHARSET_ISO_8859_10, CHARSET_ISO_8859_13, CHARSET_ISO_8859_14,
                        CHARSET_WINDOWS_1257}) {
        Buffer buffer(8, 2);
        char *block = buffer.block;
        // The fill and the odd starting count of 99 make any write visible: a refusal must come
        // before the first byte, the NUL or the growth count is stored.
        std::memset(block, 'x', 8);
        unsigned growths = 99;
        EXPECT_EQ(buffer.convert("abc\xE4", charset, &growths), 1) << charset;
        EXPECT_EQ(buffer.block, block);
        EXPECT_EQ(buffer.cursor, block + 2);
        EXPECT_EQ(buffer.capacity, 8u);
        EXPECT_EQ(growths, 99u);
        EXPECT_EQ(std::string(block, 8), "xxxxxxxx");
    }
}

TEST(CharsetToUtf8, GrowsByHalf) {
    Buffer buffer(4);
    unsigned growths = 0;
    // Each character takes 2 bytes, and the block grows when fewer than 4 stay free. After 2, 4,
    // 6, 10 and 16 bytes written the free room is 2, 2, 3, 3 and 3, which gives the five
    // enlargements.
    EXPECT_EQ(buffer.convert(std::string(10, '\xE4'), CHARSET_ISO_8859_1, &growths), 0);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "\xC3\xA4";
    EXPECT_EQ(buffer.text(), expected);
    EXPECT_EQ(buffer.capacity, 28u) << "4, 6, 9, 13, 19, 28";
    EXPECT_EQ(growths, 5u);
    EXPECT_EQ(buffer.cursor[0], '\0');

    // Appending continues the text with a single NUL at its end.
    EXPECT_EQ(buffer.convert("x\xFC", CHARSET_ISO_8859_1, &growths), 0);
    EXPECT_EQ(buffer.text(), expected + "x\xC3\xBC");
    // The count is set anew by each call and does not add up. The block has 28 bytes and 20 are
    // used, so 7 and then 5 stay free after the two characters, and no growth is due.
    EXPECT_EQ(growths, 0u);
    // strlen stops at the first NUL, so equal lengths show that the NUL ending the first text was
    // overwritten by the second.
    EXPECT_EQ(std::strlen(buffer.block), buffer.text().size());

    // An empty text writes only the NUL.
    char *before = buffer.cursor;
    EXPECT_EQ(buffer.convert("", CHARSET_ISO_8859_2, &growths), 0);
    EXPECT_EQ(buffer.cursor, before);
    EXPECT_EQ(growths, 0u);
}

TEST(CharsetToUtf8, Utf8MakesRoomBeforeCopying) {
    Buffer buffer(20, 10); // 10 bytes free
    std::memcpy(buffer.block, "0123456789", 10);
    unsigned growths = 0;
    std::string text(100, 'u');
    EXPECT_EQ(buffer.convert(text, CHARSET_UTF8, &growths), 0);
    // 20 30 45 67 100 150: free room 140 > 100 after five enlargements.
    EXPECT_EQ(buffer.capacity, 150u);
    EXPECT_EQ(growths, 5u);
    EXPECT_EQ(buffer.text(), "0123456789" + text);
    // 110 of 150 bytes are used, which leaves exactly 40 for 40 characters. That is not enough,
    // because the NUL needs a byte too, so one enlargement to 225 follows.
    EXPECT_EQ(buffer.convert(std::string(40, '\xF0'), CHARSET_US_ASCII, &growths), 0);
    EXPECT_EQ(buffer.capacity, 225u);
    EXPECT_EQ(growths, 1u);
    EXPECT_EQ(buffer.text(), "0123456789" + text + std::string(40, '*'));
}

// The capacities and growth counts of the rule written out step by step: one
// character written, then one enlargement if fewer than room bytes are free.
struct Model {
    uint32_t capacity;
    uint32_t used;
    unsigned growths = 0;
    // Counts the character first and grows afterwards, at most once. The room left must therefore
    // hold the next character. With capacity 4 and three-byte characters, 3 used gives capacity 6,
    // then 6 used gives 9, and each time the next character just fits.
    void character(uint32_t bytes, uint32_t room) {
        used += bytes;
        ASSERT_LE(used, capacity) << "the character did not fit";
        if (capacity - used < room) {
            // Integer division rounds down, so 9 becomes 13. Rounding otherwise would shift all
            // later capacities.
            capacity = capacity * 3 / 2;
            ++growths;
        }
    }
};

// Random texts into small and nearly full buffers, and into larger ones
// whose free room lets long stretches through without reservation, give the
// bytes of their characters one after the other, and exactly the capacities
// of the rule.
TEST(CharsetToUtf8, FollowsTheGrowthRuleExactly) {
    const int charsets[] = {CHARSET_ISO_8859_1,  CHARSET_ISO_8859_2,   CHARSET_ISO_8859_3,
                            CHARSET_ISO_8859_4,  CHARSET_ISO_8859_9,   CHARSET_ISO_8859_15,
                            CHARSET_ISO_8859_16, CHARSET_WINDOWS_1250, CHARSET_WINDOWS_1252,
                            CHARSET_WINDOWS_1254};
    std::mt19937 random(4242);
    for (int charset : charsets) {
        std::string single[256];
        // Each byte is converted alone once, and the pieces are joined later to form the expected
        // text. Entry 0 stays empty and unused, since the texts below hold only lowercase letters
        // and bytes from 0x80.
        for (int c = 1; c < 256; ++c) single[c] = convert(std::string(1, char(c)), charset);
        // Latin-1 characters take at most two bytes in UTF-8, and that charset keeps 4 bytes free.
        // The others keep 5, and some of them have three-byte characters.
        const uint32_t room = charset == CHARSET_ISO_8859_1 ? 4 : 5;
        for (int round = 0; round < 600; ++round) {
            uint32_t capacity = 4 + random() % (round % 2 ? 40 : 800);
            // used is at most capacity - 4, so at least 4 bytes are free at the start and the
            // first character fits before any growth.
            uint32_t used = random() % (capacity - 3);
            std::string text(random() % 400, 'a');
            // A share of 1 makes all bytes high, because a remainder by 1 is 0. A share of 4
            // leaves long ASCII stretches with about one high byte in four.
            unsigned high_share = 1 + random() % 4; // one byte from 0x80 in this many
            for (char &c : text)
                c = char(random() % high_share ? 'a' + random() % 26 : 0x80 + random() % 128);
            Model model{capacity, used};
            std::string expected;
            for (unsigned char c : text) {
                expected += single[c];
                model.character(static_cast<uint32_t>(single[c].size()), room);
            }
            Buffer buffer(capacity, used);
            unsigned growths = 0;
            ASSERT_EQ(buffer.convert(text, charset, &growths), 0);
            // The comparison begins at used, since the bytes before it were never initialised.
            EXPECT_EQ(std::string(buffer.block + used, buffer.cursor), expected) << charset;
            EXPECT_EQ(buffer.capacity, model.capacity) << charset << " " << capacity << " " << used;
            EXPECT_EQ(growths, model.growths);
        }
    }
}

// Result 2 with the block valid, holding what was written, and releasable.
TEST(CharsetToUtf8, ExhaustedMemory) {
    struct Case {
        int charset;
        std::string text;
    } cases[] = {
        {CHARSET_ISO_8859_1, std::string(300, '\xE4')},
        {CHARSET_WINDOWS_1252, std::string(300, '\x80')},
        {CHARSET_UTF8, std::string(300, 'x')},
        {CHARSET_US_ASCII, std::string(300, '\xE4')},
    };
    for (const Case &c : cases) {
        // The complete result is computed before the sweep starts, so it is available for
        // comparison with both finished and interrupted runs.
        const std::string full = convert(c.text, c.charset);
        int steps = 0;
        // The three functions make a new 4-byte buffer, run the conversion on it, and judge the
        // outcome. The buffer is held by pointer so that its block has a single owner.
        support::sweep(
            "charset " + std::to_string(c.charset), [] { return std::make_unique<Buffer>(4); },
            [&](std::unique_ptr<Buffer> &buffer) { return buffer->convert(c.text, c.charset); },
            [&](std::unique_ptr<Buffer> &buffer, int result, bool reached) {
                ++steps;
                if (result == 0) {
                    EXPECT_EQ(std::string(buffer->block, buffer->cursor), full) << c.charset;
                    return;
                }
                // A failure is accepted only if the sweep says its point was reached. Otherwise
                // the conversion failed for a reason of its own.
                EXPECT_TRUE(reached) << c.charset;
                ASSERT_EQ(result, 2) << c.charset;
                // After a failed growth, cursor and capacity must still describe the block that
                // remains, or the text built from them below would read outside it.
                ASSERT_LE(buffer->cursor - buffer->block, buffer->capacity);
                // The text so far is intact in the (valid) block.
                std::string so_far(buffer->block, buffer->cursor);
                // Any beginning of the full text will do, even an empty one, because how much is
                // written before the failure depends on the charset and the step.
                EXPECT_EQ(full.compare(0, so_far.size(), so_far), 0) << c.charset;
            });
        // With a single step the sweep would have shown only one outcome, and the checks above
        // would prove little about growth.
        EXPECT_GT(steps, 1) << "the text needs enlargements";
    }
}

// ---- every table byte against glibc iconv ----------------------------------

// What iconv gives for one byte, or "" when it refuses the byte.
std::string iconv_byte(const char *charset, unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", charset);
    // "?" marks a charset iconv does not know and is kept apart from "", which means the charset
    // is known but the byte has no character in it.
    if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char *inp = in, *outp = out;
    size_t inleft = 1, outleft = sizeof out;
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    // iconv moves outp past what it wrote, so the string covers exactly the converted character,
    // and a refused byte gives an empty string.
    return r == static_cast<size_t>(-1) ? "" : std::string(out, outp);
}

std::string utf8_of(char32_t cp) {
    // Handles code points from 0x80 to 0xFFFF only, which covers the exceptions listed below.
    // 0x20AC takes the three-byte form: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
    if (cp < 0x800) return {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
    return {char(0xE0 | cp >> 12), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
}

TEST(CharsetToUtf8, EveryByteAsIconvGivesIt) {
    // A byte that iconv refuses and the character expected instead, generally that of the nearest
    // defined byte before it. In CP1252 both 0x8F and 0x90 give U+017D, the character of 0x8E,
    // because 0x8F is itself undefined.
    struct Exception {
        unsigned char byte;
        char32_t cp;
    };
    struct Charset {
        int charset;
        const char *iconv_name;
        std::vector<Exception> exceptions; // undefined bytes, and their replacement
    } charsets[] = {
        {CHARSET_ISO_8859_1, "ISO-8859-1", {}},
        {CHARSET_ISO_8859_2, "ISO-8859-2", {}},
        {CHARSET_ISO_8859_3,
         "ISO-8859-3",
         {{0xA5, 0xA4},
          {0xAE, 0xAD},
          {0xBE, 0xBD},
          {0xC3, 0xC2},
          {0xD0, 0xCF},
          {0xE3, 0xE2},
          {0xF0, 0xEF}}},
        {CHARSET_ISO_8859_4, "ISO-8859-4", {}},
        {CHARSET_ISO_8859_9, "ISO-8859-9", {}},
        {CHARSET_ISO_8859_15, "ISO-8859-15", {}},
        {CHARSET_ISO_8859_16, "ISO-8859-16", {}},
        {CHARSET_WINDOWS_1250,
         "CP1250",
         {{0x81, 0x20AC}, {0x83, 0x201A}, {0x88, 0x2021}, {0x90, 0x0179}, {0x98, 0x2014}}},
        {CHARSET_WINDOWS_1252,
         "CP1252",
         {{0x81, 0x20AC}, {0x8D, 0x0152}, {0x8F, 0x017D}, {0x90, 0x017D}, {0x9D, 0x0153}}},
        // The windows-1252 cells, 0x8E and 0x9E included.
        {CHARSET_WINDOWS_1254,
         "CP1254",
         {{0x81, 0x20AC},
          {0x8D, 0x0152},
          {0x8E, 0x017D},
          {0x8F, 0x017D},
          {0x90, 0x017D},
          {0x9D, 0x0153},
          {0x9E, 0x017E}}},
    };
#ifdef MAILVIEW_CROSS_BUILD
    // Only a cross build may skip. In a native build an unknown charset fails at the ASSERT_NE
    // below, so missing iconv support cannot pass unnoticed.
    if (iconv_byte("ISO-8859-2", 0xA1) == "?")
        GTEST_SKIP() << "the target's C library has no iconv charset modules here "
                        "(scripts/cross.sh takes them from Debian's C library package "
                        "for the target, which big-endian mips lacks)";
#endif
    for (const Charset &cs : charsets) {
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            std::string expected = iconv_byte(cs.iconv_name, static_cast<unsigned char>(byte));
            ASSERT_NE(expected, "?") << cs.iconv_name << " unknown to iconv";
            bool listed = false;
            for (const Exception &e : cs.exceptions) {
                if (e.byte != byte) continue;
                listed = true;
                expected = utf8_of(e.cp);
            }
            // An undefined byte that is absent from the exceptions arrives here as an empty string
            // and fails, so the lists have to be complete.
            EXPECT_FALSE(expected.empty()) << cs.iconv_name << " byte " << byte << " undefined";
            EXPECT_EQ(convert(std::string(1, char(byte)), cs.charset), expected)
                << cs.iconv_name << " byte 0x" << std::hex << byte << (listed ? " (listed)" : "");
        }
        // The opposite check: a listed byte must really be refused by iconv, so an entry cannot
        // hide a wrong conversion of a defined character.
        for (const Exception &e : cs.exceptions)
            EXPECT_EQ(iconv_byte(cs.iconv_name, e.byte), "")
                << cs.iconv_name << " defines listed byte " << int(e.byte);
    }
}

} // namespace

// ---- UTF-8 sequences ----------------------------------------------------------

// Length of the well-formed sequence at p by arithmetic on the code point it
// spells, written apart from the library's table: the number of leading one
// bits gives the length, the shortest form and the code point range decide.
size_t reference_sequence_length(const unsigned char *p) {
    if (p[0] < 0x80) return 1;
    // A continuation byte, 0x80 to 0xBF, gets length 0. Bytes from 0xF8 up fall into the
    // three-byte branch here, so the next line has to turn them away separately.
    size_t length = p[0] >= 0xF0 && p[0] < 0xF8 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 0;
    if (length == 0 || p[0] >= 0xF8) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t code = p[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        // A NUL is not a continuation byte, so a sequence cut short by the terminator ends here
        // and nothing after it is read.
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    // Smallest code point for each length, indexed by the length itself. C0 AF spells 0x2F, below
    // 0x80, and is refused as overlong. ED A0 80 spells 0xD800, a surrogate, and F4 90 80 80
    // spells 0x110000, beyond the last code point.
    const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

TEST(Utf8Sequence, AgreesWithTheCodePointRules) {
    // Every first and second byte, with third and fourth bytes from each class
    // (NUL, ASCII, each end of the continuation range, a lead byte).
    const unsigned char tails[] = {0x00, 0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xF8};
    for (unsigned first = 0x01; first < 0x100; ++first)
        for (unsigned second = 0; second < 0x100; ++second)
            for (unsigned char third : tails)
                for (unsigned char fourth : tails) {
                    const unsigned char bytes[] = {static_cast<unsigned char>(first),
                                                   static_cast<unsigned char>(second), third,
                                                   fourth, 0};
                    // The unary plus turns the unsigned char values into integers, so the message
                    // shows numbers and not raw bytes.
                    ASSERT_EQ(utf8_sequence_length(bytes), reference_sequence_length(bytes))
                        << std::hex << first << ' ' << second << ' ' << +third << ' ' << +fourth;
                }
}

TEST(Utf8Sequence, Classes) {
    struct Case {
        const char *bytes;
        size_t length;
        const char *note;
    } cases[] = {
        {"A", 1, "ASCII"},
        {"\xC3\xA4", 2, "two bytes"},
        {"\xE2\x82\xAC", 3, "three bytes"},
        {"\xF0\x9F\x98\x80", 4, "four bytes"},
        {"\xF4\x8F\xBF\xBF", 4, "U+10FFFF"},
        {"\x80", 0, "lone continuation"},
        {"\xC3", 0, "two-byte lead before the NUL"},
        {"\xE2\x82", 0, "three bytes cut short"},
        {"\xC0\xAF", 0, "overlong two bytes"},
        {"\xE0\x80\xAF", 0, "overlong three bytes"},
        {"\xF0\x80\x80\xAF", 0, "overlong four bytes"},
        {"\xED\xA0\x80", 0, "surrogate"},
        {"\xF4\x90\x80\x80", 0, "above U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", 0, "five-byte form"},
        {"\xFF", 0, "0xFF"},
    };
    // The literal's own NUL follows the bytes, so the sequences cut short meet it where a
    // continuation byte is required.
    for (const Case &c : cases)
        EXPECT_EQ(utf8_sequence_length(reinterpret_cast<const unsigned char *>(c.bytes)), c.length)
            << c.note;
}

// Made valid in place, every text of up to three bytes built from a set of
// bytes that covers each class, and each of them between ASCII, equals the
// plain reading: each byte outside a well-formed sequence becomes "*".
TEST(Utf8MakeValid, AgreesWithThePlainReading) {
    const unsigned char pick[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    std::vector<std::string> texts = {""};
    for (int length = 0; length < 3; ++length) {
        // The longer texts are gathered apart because inserting into texts while looping over it
        // would invalidate the loop's iterators. Each round extends all texts so far, so shorter
        // ones occur repeatedly, and 22 bytes give 23 * 23 * 23 = 12167 entries.
        std::vector<std::string> longer;
        for (const std::string &t : texts)
            for (unsigned char c : pick) longer.push_back(t + static_cast<char>(c));
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    // Adds complete four-byte sequences, which three bytes cannot form: two valid ones, the second
    // being U+10FFFF, and one just beyond the range, whose four bytes each become "*".
    texts.push_back("\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xF4\x90\x80\x80");
    for (const std::string &t : texts) {
        std::string text = "a" + t + "z";
        std::string made = text;
        // The repair works on the string's own storage. One bad byte is replaced by one "*", so
        // the length stays the same and the string object remains consistent.
        utf8_make_valid(made.data());
        ASSERT_EQ(made, reference::made_valid(text)) << text;
    }
}

// Longer texts where ASCII runs of every length up to 20 lie between bytes of
// each class, so that runs passed over eight bytes at a time begin and end at
// every position: made valid whole and from a given length on, as the plain
// reading.
TEST(Utf8MakeValid, AsciiRunsBetweenSequences) {
    const char *pieces[] = {"\x80",         "\xC3",         "\xC3\xA4",         "\xE2\x82",
                            "\xE2\x82\xAC", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\xF4\x90",
                            "\xFF"};
    std::mt19937 random(11);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Counts down to 0 inclusive, which gives one to six pairs of an ASCII run and a piece.
        for (int i = static_cast<int>(random() % 6); i >= 0; --i) {
            text += std::string(random() % 21, 'a');
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        text += std::string(random() % 21, 'z');
        std::string whole = text;
        utf8_make_valid(whole.data());
        ASSERT_EQ(whole, reference::made_valid(text)) << text;
        // The start may be any position, the very end included, and may fall inside a character.
        // If it lies on the second byte of C3 A4, that byte counts as stray and becomes "*", while
        // the C3 before the start must stay untouched.
        size_t from = random() % (text.size() + 1);
        std::string span = text;
        utf8_make_valid_span(span.data() + from, text.size() - from);
        ASSERT_EQ(span, text.substr(0, from) + reference::made_valid(text.substr(from))) << text;
    }
}

TEST(Utf8WholePrefix, KeepsOnlyWholeCharactersAtTheCut) {
    // The cut moves back only if the last lead byte before it announces more bytes than are
    // present. With F0 9F 98 80 starting at 1 and a cut at 4, three of four bytes are there, so
    // the result is 1. Validity is not judged: C1 and F7 count by the length they announce, and
    // stray continuation bytes are kept.
    struct Case {
        std::string text;
        size_t cut, expected;
        const char *note;
    } cases[] = {
        {"abc", 3, 3, "ASCII"},
        {"abc", 0, 0, "nothing"},
        {"a\xC3\xA4", 2, 1, "inside a two-byte character"},
        {"a\xC3\xA4", 3, 3, "after a two-byte character"},
        {"a\xE2\x82\xAC", 2, 1, "after the lead of three bytes"},
        {"a\xE2\x82\xAC", 3, 1, "inside three bytes"},
        {"a\xE2\x82\xAC", 4, 4, "after three bytes"},
        {"a\xF0\x9F\x98\x80", 4, 1, "inside four bytes"},
        {"a\xF0\x9F\x98\x80", 5, 5, "after four bytes"},
        {"a\x80\x80", 3, 3, "stray continuation bytes stay"},
        {"\x80\x80\x80\x80", 4, 4, "continuation bytes only"},
        {"a\xC1", 2, 1, "a lead byte of the two-byte form, though never valid"},
        {"a\xF7\x80", 3, 1, "0xF7 announces four bytes"},
        {"a\xF8", 2, 2, "0xF8 leads nothing"},
        {"a\xFC\x80", 3, 3, "0xFC leads nothing"},
        {"a\xFF", 2, 2, "0xFF leads nothing"},
        {"a\xC3\x80\x80", 4, 4, "a whole character and a stray byte"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8_whole_prefix(c.text.data(), c.cut), c.expected) << c.note;
}
