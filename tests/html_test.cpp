/*
 * Exercises the HTML to plain text conversion at three levels: encoding one code point, reading
 * one character reference, and converting whole texts. Most tests are tables of input, expected
 * result and a note printed on failure, run through a shared checker. The level-wise function
 * html_convert_content is also called directly, against a table and against a reference model fed
 * with pseudo-random token sequences. Further tests cover exhausted memory, extreme repetition
 * and, where a corpus is present, real message files. Texts returned by html_to_text belong to the
 * caller and go back through slab_cbcontext_free, which convert does for most tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

#include "html/html.h"
#include "host_controls.h"
#include "support/corpus.h"
#include "support/exact_text.h"
#include "support/html_model.h"
#include "support/sweep.h"

namespace {

// Turns a zero-padded cell back into a string. The first byte is taken even when it is zero, so
// the result has at least one byte; {0xC2, 0x80, 0x00} gives two.
std::string bytes_of(const unsigned char cell[3]) {
    std::string s(1, static_cast<char>(cell[0]));
    if (cell[1]) s += static_cast<char>(cell[1]);
    if (cell[2]) s += static_cast<char>(cell[2]);
    return s;
}

// Copies the result into a std::string before releasing it, so callers have nothing to free. A
// null result is recorded as a failure and read as an empty string, which lets the remaining rows
// of a table run.
std::string convert(const std::string &html) {
    support::ExactText in(html);
    char *out = html_to_text(in.get());
    EXPECT_NE(out, nullptr);
    // EXPECT_NE does not leave the function, and building a std::string from null is undefined, so
    // this check has to come first.
    if (!out) return {};
    std::string text(out);
    slab_cbcontext_free(out, "test", __LINE__);
    return text;
}

// Reserving the full size up front avoids regrowth, which matters for the 200000 copies used in
// HostileShapes. A count of zero gives an empty string.
std::string repeat(const std::string &s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Worked example for the euro row: 0x20AC is 0010 000010 101100 in groups of 4, 6 and 6 bits, and
// with the lead and continuation marks added these become E2 82 AC.
TEST(CodepointToUtf8, FillsTheCellByRange) {
    struct Case {
        uint32_t code_point;
        int result;
        unsigned char cell[3];
        const char *note;
    } cases[] = {
        {0x0000, 0, {0x00, 0x00, 0x00}, "NUL is one zero byte"},
        {0x007F, 0, {0x7F, 0x00, 0x00}, "last one-byte"},
        {0x0080, 0, {0xC2, 0x80, 0x00}, "first two-byte"},
        {0x07FF, 0, {0xDF, 0xBF, 0x00}, "last two-byte"},
        {0x0800, 0, {0xE0, 0xA0, 0x80}, "first three-byte"},
        {0x20AC, 0, {0xE2, 0x82, 0xAC}, "euro"},
        {0xD800, 0, {0xED, 0xA0, 0x80}, "surrogates are encoded like their neighbours"},
        {0xFFFF, 0, {0xEF, 0xBF, 0xBF}, "last of the plane"},
        {0x10000, -1, {0, 0, 0}, "beyond the plane"},
        {0xFFFFFFFF, -1, {0, 0, 0}, "largest value"},
    };
    for (const Case &c : cases) {
        // No expected cell contains 0x55, so a byte left unwritten fails the comparison. This
        // holds for refused code points too: they must return -1 and still clear all three bytes.
        unsigned char cell[3] = {0x55, 0x55, 0x55};
        EXPECT_EQ(html_codepoint_to_utf8(c.code_point, cell), c.result) << c.note;
        EXPECT_EQ(std::memcmp(cell, c.cell, 3), 0) << c.note;
    }
}

// One row for html_read_reference. A null in bytes means the reference must be refused, and then
// consumed is not looked at.
struct RefCase {
    const char *text;  // what follows the "&"
    const char *bytes; // null: refused
    // Bytes taken after the "&", with the ";" counted and later text not: "gt;x" gives 3.
    int consumed;
    const char *note;
};

// For a refused row only the return value is compared; what consumed and the cell then hold is
// left open. An unexpected refusal leaves this helper through ASSERT_EQ and skips the rest of its
// table, while the calling test carries on.
void check_references(const RefCase *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const RefCase &c = cases[i];
        support::ExactText in(c.text);
        // No row expects -7, so a successful call that forgets to set the count is noticed.
        int consumed = -7;
        unsigned char cell[3] = {0x55, 0x55, 0x55};
        int result = html_read_reference(in.get(), &consumed, cell);
        if (!c.bytes) {
            EXPECT_EQ(result, -1) << c.note << " [" << c.text << "]";
            continue;
        }
        ASSERT_EQ(result, 0) << c.note << " [" << c.text << "]";
        EXPECT_EQ(bytes_of(cell), c.bytes) << c.note << " [" << c.text << "]";
        EXPECT_EQ(consumed, c.consumed) << c.note << " [" << c.text << "]";
    }
}

// A known name counts only when the ";" follows it directly: "amp", "amp x;" and "ampx;" are all
// refused although each begins with a table name.
TEST(ReadReference, Named) {
    const RefCase cases[] = {
        {"amp;", "&", 4, "ampersand"},
        {"lt;", "<", 3, "less than"},
        {"gt;x", ">", 3, "greater than, text after it"},
        {"quot;", "\"", 5, "quotation mark"},
        {"nbsp;", " ", 5, "the first nbsp row makes a plain blank"},
        {"Auml;", "\xC3\x84", 5, "capital a umlaut"},
        {"auml;", "\xC3\xA4", 5, "small a umlaut"},
        {"AUML;", nullptr, 0, "case matters"},
        {"curren;", "\xC2\xA4", 7, "longest name"},
        {"curre;", nullptr, 0, "a name cut short"},
        {"zwnj;", "\xE2\x80\x8C", 5, "zero width non-joiner"},
        {"zwj;", "\xE2\x80\x8D", 4, "zero width joiner"},
        {"laquo;", nullptr, 0, "left out of the table"},
        {"yuml;", nullptr, 0, "left out of the table"},
        {"euro;", nullptr, 0, "not HTML 4 Latin-1"},
        {"apos;", nullptr, 0, "not in the table"},
        {"hellip;", nullptr, 0, "not in the table"},
        {"amp", nullptr, 0, "the text ends after the name"},
        {"amp x;", nullptr, 0, "a blank after the name"},
        {"ampx;", nullptr, 0, "the first matching row decides"},
        {"notin;", nullptr, 0, "not, followed by in"},
        {"", nullptr, 0, "empty text"},
        {";", nullptr, 0, "no name"},
    };
    check_references(cases, sizeof cases / sizeof cases[0]);
}

// The ";" must be among the first ten bytes after the "&": "#00000065;" has it as the tenth and
// passes, one more zero is refused. Reading stops at the first non-digit, but everything up to the
// ";" is consumed, so "#65abc;" gives "A" and 7. Values above 0xFFFF are refused, whereas zero and
// surrogates are accepted as U+FFFD. That replacement belongs to the reference reader:
// html_codepoint_to_utf8 itself encodes 0xD800 as ED A0 80.
TEST(ReadReference, Numeric) {
    const RefCase cases[] = {
        {"#65;", "A", 4, "decimal"},
        {"#228;", "\xC3\xA4", 5, "two bytes"},
        {"#8364;", "\xE2\x82\xAC", 6, "three bytes"},
        {"#65535;", "\xEF\xBF\xBF", 7, "last of the plane"},
        {"#65536;", nullptr, 0, "beyond the plane"},
        {"#128512;", nullptr, 0, "emoji, beyond the plane"},
        {"#65abc;", "A", 7, "bytes after the digits belong to the reference"},
        {"#00000065;", "A", 10, "the ; as tenth byte"},
        {"#000000065;", nullptr, 0, "the ; as eleventh byte"},
        {"#-65;", nullptr, 0, "minus wraps beyond the plane"},
        {"#+65;", "A", 5, "plus sign"},
        {"# 65;", "A", 5, "leading white space"},
        {"#12", nullptr, 0, "text ends before a ;"},
        {"#", nullptr, 0, "only the #"},
        {"#x41;", "A", 5, "hexadecimal"},
        {"#X41;", "A", 5, "hexadecimal with capital X"},
        {"#x20ac;", "\xE2\x82\xAC", 7, "hexadecimal, small digits"},
        {"#xFFFF;", "\xEF\xBF\xBF", 7, "hexadecimal, last of the plane"},
        {"#x10000;", nullptr, 0, "hexadecimal, beyond the plane"},
        {"#x0000041;", "A", 10, "hexadecimal, ; as tenth byte"},
        {"#x00000041;", nullptr, 0, "hexadecimal, ; as eleventh byte"},
        {"#x41", nullptr, 0, "hexadecimal without ;"},
        {"#;", "\xEF\xBF\xBD", 2, "no digit reads as 0, which gives U+FFFD"},
        {"#0;", "\xEF\xBF\xBD", 3, "zero gives U+FFFD"},
        {"#-0;", "\xEF\xBF\xBD", 4, "minus zero is zero"},
        {"#xyz;", "\xEF\xBF\xBD", 5, "hexadecimal without a hex digit"},
        {"#x;", "\xEF\xBF\xBD", 3, "hexadecimal without any digit"},
        {"#0x41;", "\xEF\xBF\xBD", 6, "a decimal 0 followed by x"},
        {"#55296;", "\xEF\xBF\xBD", 7, "first surrogate"},
        {"#xDFFF;", "\xEF\xBF\xBD", 7, "last surrogate"},
        {"#xD7FF;", "\xED\x9F\xBF", 7, "just below the surrogates"},
        {"#xE000;", "\xEE\x80\x80", 7, "just above the surrogates"},
    };
    check_references(cases, sizeof cases / sizeof cases[0]);
}

// The names come from Python's html.entities (tests/gen_html_entities.py);
// the table deliberately leaves out laquo and maps nbsp to the blank.
TEST(ReadReference, AgreesWithHtml4Entities) {
    struct Entity {
        const char *name;
        uint32_t code_point;
    } entities[] = {
#include "fixtures/html_entities.inc"
    };
    for (const Entity &e : entities) {
        std::string name = e.name;
        int consumed = 0;
        unsigned char cell[3];
        // The temporary string lives until the end of the full expression, so the pointer stays
        // valid for the whole call, but must not be kept beyond it.
        int result = html_read_reference((name + ";").c_str(), &consumed, cell);
        if (name == "laquo") {
            EXPECT_EQ(result, -1) << name;
            continue;
        }
        unsigned char expected[3];
        // The expected cell comes from html_codepoint_to_utf8, so this test relies on the encoder,
        // which FillsTheCellByRange checks against fixed bytes.
        ASSERT_EQ(html_codepoint_to_utf8(name == "nbsp" ? 0x20 : e.code_point, expected), 0);
        ASSERT_EQ(result, 0) << name;
        EXPECT_EQ(consumed, static_cast<int>(name.size()) + 1) << name;
        EXPECT_EQ(std::memcmp(cell, expected, 3), 0) << name;
        // With a blank between name and ";" each accepted name must turn into a refusal.
        EXPECT_EQ(html_read_reference((name + " ;").c_str(), &consumed, cell), -1) << name;
    }
}

// Body decoding rewrites references in place: no accepted reference may
// yield more bytes than it takes, the "&" included, and none yields a NUL.
TEST(ReadReference, NeverOutgrowsItsTextNorWritesNul) {
    const char *texts[] = {"#;",  "#0;",  "#1;",  "#99;",   "#999;",  "#x;",   "#xD800;",
                           "lt;", "not;", "shy;", "deg;",   "eth;",   "zwj;",  "#xFFFF;",
                           "#+;", "#-0;", "# ;",  "#x7FF;", "#2047;", "#128;", "reg;"};
    for (const char *t : texts) {
        int consumed = 0;
        unsigned char cell[3];
        ASSERT_EQ(html_read_reference(t, &consumed, cell), 0) << t;
        // The added 1 stands for the "&". The tightest case is "#;": it consumes 2, so 3 bytes are
        // available, exactly what U+FFFD needs.
        EXPECT_LE(bytes_of(cell).size(), static_cast<size_t>(consumed) + 1) << t;
        // A zero first byte would end the converted C string at that point.
        EXPECT_NE(cell[0], 0) << t;
    }
}

// Input and result are std::string rather than char pointers so that rows can be assembled from
// repeated pieces, as OutputLimit does.
struct HtmlCase {
    std::string html;
    std::string text;
    const char *note;
};

// Uses EXPECT_EQ, so a failing row does not hide those after it.
void check_conversions(const HtmlCase *cases, size_t n) {
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(convert(cases[i].html), cases[i].text) << cases[i].note;
}

// A null input still yields an allocated empty string, not null, and it has to be freed like any
// other result.
TEST(HtmlToText, DegenerateInputs) {
    char *out = html_to_text(nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "");
    slab_cbcontext_free(out, "test", __LINE__);
    const HtmlCase cases[] = {
        {"", "", "empty text"},
        {"x", "x", "one byte"},
        {"<", "", "a lone <"},
        {"&", "&", "a lone &"},
        {"<p><b></b></p><br>", "", "tags only"},
    };
    check_conversions(cases, sizeof cases / sizeof cases[0]);
}

// A tag adds a blank only if something was written and the output does not already end in one. In
// "Hello <b>World</b>!" the start tag therefore adds nothing and the end tag puts the blank before
// "!". End tags do this only inside an open element, even when they match nothing; at the top
// level they are ignored, so "a</div>b" stays "ab".
TEST(HtmlToText, TagsSeparateWords) {
    const HtmlCase cases[] = {
        {"Hello <b>World</b>!", "Hello World !", "blank before an element"},
        {"Hello<b>World</b>!", "Hello World !", "blank added between words"},
        {"<p>First</p><p>Second</p>", "First Second ", "last end tag leaves a blank"},
        {"<p>a<b>b</p>c", "a b c", "end tag of p closes the unclosed b too"},
        {"<div>a</span>b</div>", "a b ", "an end tag that closes nothing still separates"},
        {"a</div>b", "ab", "at the top level an end tag separates nothing"},
        {"<p>a</>b</p>", "a b ", "a bare </> separates"},
        {"<ul><li>one<li>two</ul>x", "one two x", "nested unclosed li"},
        {"<P>a</p >b", "a b", "names compared without case, up to white space"},
        {"<hr>a</div>b", "a b", "hr opens a level; no blank before the first byte"},
        {"x<hr>y", "x y", "unclosed element outside the table"},
        {"<>a</>b", "a b", "empty name opens a level"},
    };
    check_conversions(cases, sizeof cases / sizeof cases[0]);
}

// A break writes its LF only when the output is non-empty and does not already end in LF, no
// matter whether a tag or the text wrote it. Images, meta, link and self-closing tags open no
// level and add no blank, so "x<span />y" joins to "xy".
TEST(HtmlToText, LineBreaksAndTableTags) {
    const HtmlCase cases[] = {
        {"Line1<br>Line2<BR/>Line3<br />Line4", "Line1\nLine2\nLine3\nLine4", "break forms"},
        {"a<br><br>b", "a\nb", "never two LF in a row"},
        {"<br>Text", "Text", "no LF at the very start"},
        {"a<bridge>b", "a\nb", "a name that begins with br"},
        {"x<br \t/>y", "x\ny", "br and a blank, then more white space"},
        {"x<br\t/>y", "xy", "a tab before the slash: dropped self-closing tag"},
        {"x<img src=a.png />y", "xy", "self-closing image"},
        {"x<img src=a.png>y", "xy", "image"},
        {"x<meta charset=utf-8>y", "xy", "meta"},
        {"x<LINK rel=x>y", "xy", "link"},
        {"x<span />y", "xy", "self-closing other tag"},
        {"a\nb<br>c", "a\nb\nc", "LF written by the text, then a break"},
        {"a\n<br>b", "a\nb", "a break after a LF from the text writes nothing"},
    };
    check_conversions(cases, sizeof cases / sizeof cases[0]);
}

// Style and script content is skipped only if the matching end tag exists; otherwise the tag acts
// like any element and its content becomes text. A comment ends at the first ">" preceded by two
// dashes. If that is missing, or a "<" has no ">", conversion stops and keeps what was written so
// far.
TEST(HtmlToText, StyleScriptCommentsDeclarations) {
    const HtmlCase cases[] = {
        {"<style>p {color:red}</style>Text", "Text", "style sheet dropped"},
        {"<script>var a=1;</script>Text", "Text", "script dropped"},
        {"<STYLE>p{}</style>  Text", " Text", "white space behind the style end is folded only"},
        {"<script type=x>if (a<b) x();</SCRIPT>Text", "Text", "script with a < in it"},
        {"x<style>p{}", "x p{}", "style without its end tag is ordinary content"},
        {"a<!-- note -->b", "ab", "comment"},
        {"a<!-- x > y -->b", "ab", "comment holding a >"},
        {"a<!---->b", "ab", "empty comment"},
        {"a<!-->b", "ab", "the two bytes before > count even when they open"},
        {"<!DOCTYPE html>x", "x", "declaration"},
        {"a<!>b", "ab", "empty declaration"},
        {"a<!-- open", "a", "comment without its end: conversion ends"},
        {"a<!-- x > y", "a", "comment with > but without -->"},
        {"a < b", "a ", "< without >: conversion ends"},
        {"<p>a<!-- c -->  b</p>", "ab ", "white space after a comment is passed over"},
    };
    check_conversions(cases, sizeof cases / sizeof cases[0]);
}

// A refused reference has two outcomes: with a ";" in reach the whole of it becomes "*", without
// one only the "&" is dropped and the rest is read as text. A run of white space shrinks to its
// first byte, but a decoded blank is not part of a run, so "a &nbsp; b" keeps three blanks.
TEST(HtmlToText, TextAndReferences) {
    const HtmlCase cases[] = {
        {"&lt;tag&gt;", "<tag>", "named references"},
        {"Tom &amp; Jerry", "Tom & Jerry", "ampersand"},
        {"a&nbsp;b", "a b", "nbsp is a blank"},
        {"&auml;", "\xC3\xA4", "two bytes"},
        {"x&foo;y", "x*y", "unknown name with ;"},
        {"AT&T rocks", "ATT rocks", "no ; near: the & is dropped"},
        {"a&", "a&", "an & at the very end stays"},
        {"a&;b", "a;b", "the window begins two bytes after the &"},
        {"a&#x41;b", "aAb", "hexadecimal reference"},
        {"a&#0;b",
         "a\xEF\xBF\xBD"
         "b",
         "a zero reference does not cut the text"},
        {"a&#65536;b", "a*b", "refused numeric reference with ;"},
        {"a&amp<b>c", "aamp c", "refused: the & dropped, the rest read as text"},
        {"a \n\t b", "a b", "white space folded to its first byte"},
        {"a\n\nb", "a\nb", "a LF stays a LF"},
        {"a &nbsp; b", "a   b", "a reference is not white space of the run"},
    };
    check_conversions(cases, sizeof cases / sizeof cases[0]);
}

// Nothing new is begun at position 4087, but a reference begun at 4086 is completed, giving up to
// 4089 bytes. Raw multi-byte characters are instead cut by the limit and their remains removed:
// 4085 plus a three-byte character would reach 4088, so the result falls back to 4085, while 4084
// plus three fits exactly.
TEST(HtmlToText, OutputLimit) {
    const std::string x4086(4086, 'x');
    const HtmlCase cases[] = {
        {std::string(5000, 'x'), std::string(4087, 'x'), "plain text is cut at 4087"},
        {x4086 + "&#8364;yy", x4086 + "\xE2\x82\xAC", "a reference begun at 4086 is written whole"},
        {std::string(4087, 'x') + "&amp;", std::string(4087, 'x'), "nothing begun at 4087"},
        {x4086 + "\xC3\xA4z", x4086, "a raw character cut by the limit is dropped"},
        {std::string(4085, 'x') + "\xE2\x82\xACz", std::string(4085, 'x'), "three-byte cut"},
        {std::string(4084, 'x') + "\xE2\x82\xACz", std::string(4084, 'x') + "\xE2\x82\xAC",
         "ends exactly on the limit"},
        {std::string(4084, 'x') + "\xF0\x9F\x98\x80z", std::string(4084, 'x'), "four-byte cut"},
        {x4086 + "<p>y", x4086 + " ", "a separating blank at 4086"},
        {x4086 + " <p>y", x4086 + " ", "the blank was already written"},
        {"ab\xE2\x82", "ab", "the text itself ends inside a character"},
        {"ab\xC3<br>", "ab\xC3\n", "a broken character inside the text stays"},
    };
    check_conversions(cases, sizeof cases / sizeof cases[0]);
}

// Open elements are kept up to HTML_MAX_OPEN_ELEMENTS deep; within that the
// structure decides exactly, deeper start tags open nothing.
TEST(HtmlToText, NestingBound) {
    const int bound = HTML_MAX_OPEN_ELEMENTS;
    // Besides fixing a minimum depth, this keeps bound - 2 positive; a negative count would turn
    // into a huge size_t in repeat.
    ASSERT_GE(bound, 256);
    struct Case {
        int opened, closed;
        const char *text;
    } cases[] = {
        {bound - 1, bound - 1, "xy"}, {bound - 1, bound - 2, "x y"}, {bound, bound, "xy"},
        {bound, bound - 1, "x y"},    {bound + 1, bound, "xy"},      {bound + 50, bound, "xy"},
    };
    for (const Case &c : cases) {
        // The "</q>" matches nothing and serves as a probe: with a level still open it separates
        // and gives "x y", at the top level it is ignored and gives "xy". With bound + 1 start
        // tags and bound end tags the result is "xy", which shows that the extra start tag opened
        // nothing.
        std::string html = repeat("<d>", c.opened) + repeat("</d>", c.closed) + "x</q>y";
        EXPECT_EQ(convert(html), c.text) << c.opened << " opened, " << c.closed << " closed";
    }
    // Deeper start tags still separate words.
    std::string expected = "x";
    // Starts at 1 because the first "x" is already there. The result must stay below the output
    // limit for this comparison to hold; a bound of 256 gives 356 letters and 355 blanks, 711
    // bytes.
    for (int i = 1; i < bound + 100; ++i) expected += " x";
    EXPECT_EQ(convert(repeat("<d>x", bound + 100)), expected);
}

// Shapes that would cost time or stack in a naive converter; results only,
// their cost is shown by bench/html_bench.cpp.
TEST(HtmlToText, HostileShapes) {
    const size_t n = 200000;
    EXPECT_EQ(convert(repeat("<div>", n) + "x"), "x") << "deep nesting";
    EXPECT_EQ(convert("a" + repeat("<", n)), "a") << "many < without >";
    EXPECT_EQ(convert("a" + repeat("<b", n)), "a") << "many tags without >";
    EXPECT_EQ(convert("a" + repeat("<!-- x>", n)), "a") << "unclosed comments";
    // None of the "&" has a ";" near it, so each is dropped except the last, which stands at the
    // very end of the text.
    EXPECT_EQ(convert("a" + repeat("&", n)), "a&") << "many &";
    // Each "&#;" yields three bytes. After 1362 of them the position is 4086, still below 4087, so
    // one more is written whole and the text ends at 4089.
    EXPECT_EQ(convert(repeat("&#;", n)), repeat("\xEF\xBF\xBD", 1362) + "\xEF\xBF\xBD")
        << "many replacement characters";
    std::string styles = convert(repeat("<style>a", n));
    EXPECT_EQ(styles.size(), 4087u) << "unclosed style sheets fill the text";
    EXPECT_EQ(styles.substr(0, 6), "a a a ");
    // The scripts have no end tag and count as ordinary elements, while the first style finds its
    // end tag at the far end and swallows everything up to the "z".
    EXPECT_EQ(convert(repeat("<script><style>", n) + "</STYLE>z"), "z")
        << "a style sheet that ends at the very end";
    EXPECT_EQ(convert(repeat("<script>", n) + "a"), "a") << "unclosed scripts";
    EXPECT_EQ(convert(repeat("<p>a</p>", n)).size(), 4087u) << "many elements";
}

// The cursor on return tells how a level ended: behind the awaited end tag and its white space, at
// the "<" of the enclosing one so that the outer level can consume it, at the end of the text, or
// null when a "<" has no ">". In "a<i>b</x>c" the inner level stops at "</x>", the outer one
// consumes it, and the cursor rests on "c" at offset 9.
TEST(ConvertContent, LevelEnds) {
    struct Case {
        const char *html;
        const char *awaited;
        const char *enclosing;
        const char *text;
        int rest; // offset of the cursor on return, -1 for null
        const char *note;
    } cases[] = {
        {"a</x> b", "x", nullptr, "a ", 6, "awaited end tag and white space consumed"},
        {"a</Y>b", "x", "y", "a ", 1, "enclosing end tag left at its <"},
        {"a<i>b</x>c", "x", "y", "a b ", 9, "closes the inner level and the awaited one"},
        {"a<i>b</y>c", "x", "y", "a b c", 10, "the end tag of the element two out is ignored"},
        {"a</z>b", "x", "y", "a b", 6, "end of the text"},
        {"a<b", "x", "y", "a", -1, "no >: the cursor is null"},
        {"a</x>b", nullptr, nullptr, "ab", 6, "top level ignores end tags"},
    };
    for (const Case &c : cases) {
        char out[HTML_OUTPUT_BLOCK] = {};
        const char *in = c.html;
        int pos = 0;
        html_convert_content(out, &in, c.awaited, c.enclosing, &pos);
        // The string is built from pos, not from a terminator, so the position the function
        // reports is tested as well.
        EXPECT_EQ(std::string(out, pos), c.text) << c.note;
        EXPECT_EQ(in ? static_cast<int>(in - c.html) : -1, c.rest) << c.note;
    }
    char out[8] = {};
    const char *in = nullptr;
    int pos = 0;
    html_convert_content(out, &in, nullptr, nullptr, &pos);
    EXPECT_EQ(pos, 0) << "null cursor";
}

// Compares the converter with the model on 20000 token sequences, many of them malformed. Both the
// text and the final cursor must agree; the first difference ends the test and prints its input.
TEST(ConvertContent, AgreesWithRecursiveModel) {
    const char *tokens[] = {
        "<p>",     "</p>",       "<b>",     "</B>",     "<br>",     "<BR/>",     "<br />",
        "<br\t/>", "<img a />",  "<style>", "</style>", "<script>", "</SCRIPT>", "<!--",
        "-->",     "<!-- c -->", "<!x>",    ">",        "<",        "&amp;",     "&",
        "&#65;",   "&#x;",       ";",       " ",        "\n",       "\t ",       "x",
        "yz",      "</>",        "<>",      "<div>",    "</div>",   "<li>",      "</ul>",
        "<ul>",    "<P >",       "</p >",   "&auml;",   "&foo;",    "\xC3\xA4"};
    const size_t n_tokens = sizeof tokens / sizeof tokens[0];
    // The fixed seed makes each run produce the same inputs. Adding, removing or reordering a call
    // of next changes all the inputs that follow.
    uint32_t seed = 1;
    auto next = [&seed](uint32_t bound) {
        // The low bits of such a generator modulo 2^32 repeat after short periods, so the lowest
        // eight are shifted out before the remainder is taken. The bound must not be zero.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        const uint32_t length = next(60);
        for (uint32_t i = 0; i < length; ++i) html += tokens[next(n_tokens)];
        // About one input in eight gets 4080 extra letters, which brings the output close to the
        // 4087 limit. The place is arbitrary and may lie inside a tag. The + 1 allows insertion at
        // the end and keeps the bound above zero for an empty input.
        if (next(8) == 0) html.insert(next(static_cast<uint32_t>(html.size()) + 1), 4080, 'w');
        const char *awaited = next(3) == 0 ? "p" : nullptr;
        // An enclosing name is chosen only together with an awaited one; at the top level the
        // second draw does not take place.
        const char *enclosing = awaited && next(2) ? "div" : nullptr;
        char expected[HTML_OUTPUT_BLOCK] = {}, got[HTML_OUTPUT_BLOCK] = {};
        // Both cursors start in the same buffer, so they can be compared afterwards as addresses,
        // null included. The string must not change in between.
        const char *in_model = html.c_str(), *in = html.c_str();
        int pos_model = 0, pos = 0;
        model::convert(expected, in_model, awaited, enclosing, pos_model);
        html_convert_content(got, &in, awaited, enclosing, &pos);
        ASSERT_EQ(std::string(got, pos), std::string(expected, pos_model)) << html;
        ASSERT_EQ(in, in_model) << html;
    }
}

TEST(HtmlToText, ExhaustedMemory) {
    const char *html = "<p>Hallo &amp; <b>Welt</b></p><br>x";
    support::sweep_until_done(html, [&] {
        // Called directly instead of through convert, because null is a permitted outcome here and
        // convert would report it as a failure. Once a text does come back it must be complete:
        // "</b>" leaves the blank after "Welt", "</p>" adds no second one, and the break adds the
        // LF.
        char *out = html_to_text(html);
        if (!out) return false;
        EXPECT_STREQ(out, "Hallo & Welt \nx");
        slab_cbcontext_free(out, "test", __LINE__);
        return true;
    });
}

// Steps back over at most three continuation bytes, then compares the length demanded by the byte
// before them with the bytes present. For "ab\xE2\x82" it stops behind E2, which needs 3 bytes
// where only 2 exist, so the answer is false. Surplus continuation bytes are not objected to.
bool ends_on_whole_character(const std::string &s) {
    size_t start = s.size();
    while (start > 0 && s.size() - start < 3 &&
           (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80)
        --start;
    // The string is empty or consists of continuation bytes only, so there is no lead byte to
    // judge by.
    if (start == 0) return true;
    auto lead = static_cast<unsigned char>(s[start - 1]);
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return s.size() - (start - 1) >= need;
}

// Descends into subdirectories and adds to the one counter passed down by reference. A directory
// that cannot be opened is passed over in silence; the minimum count in CorpusMessages catches a
// run that found too little.
void convert_files_in(const std::string &dir, int &files) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Following "." or ".." would make the recursion run in circles.
        if (name == "." || name == ".." || name == "LICENSES") continue;
        std::string path = dir + "/" + name;
        if (e->d_type == DT_DIR) {
            convert_files_in(path, files);
            continue;
        }
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        // An empty file sets the fail bit of ss here, but str() still returns an empty string, so
        // such files are converted and counted too.
        ss << f.rdbuf();
        std::string text = convert(ss.str());
        ++files;
        // The 2 allows for a three-byte reference begun on the last position below the limit.
        EXPECT_LE(text.size(), size_t(HTML_OUTPUT_LIMIT + 2)) << path;
        // Shorter texts were not cut by the limit, so the check for a split character applies only
        // from there on.
        if (text.size() >= size_t(HTML_OUTPUT_LIMIT)) {
            EXPECT_TRUE(ends_on_whole_character(text)) << path;
        }
    }
    closedir(d);
}

// Every message of the corpus, read whole as HTML: no fault, bounded output.
TEST(HtmlToText, CorpusMessages) {
    if (!support::have_corpus()) GTEST_SKIP() << support::no_corpus();
    std::string dir = support::corpus_dir();
    int files = 0;
    convert_files_in(dir, files);
    // Without a minimum the test would also pass on an empty or unreadable directory.
    EXPECT_GT(files, 100);
}

} // namespace
