// The text an HTML body shows, made a piece at a time, against the text that
// decoding the whole body first gives: transfer decoding and conversion of
// the whole chosen text, then the converter written the plain way (the
// recursive model) and the library's converter over the whole text.  All
// must give the same bytes for every text, encoding, charset and piece size;
// small piece sizes cut the text at every position (inside a tag, a comment
// and its "-->", a style sheet's end tag, a reference, a run of white space,
// a base64 group or a converted character), so that every search of the
// converter crosses pieces.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host_controls.h"
#include "html/html.h"
#include "message/html_body.h"
#include "mime/decoders.h"
#include "support/corpus.h"
#include "support/html_model.h"
#include "support/utf8_check.h"
#include "support/whole_text.h"
#include "utf8/utf8.h"

namespace {

using whole::base64_of;

// ---- decoding the whole text ---------------------------------------------------

// The model's text, cut on a whole character and at a zero byte as
// html_to_text's block is read; none when the model nested deeper than the
// converter opens elements, where the two part ways by design.
std::optional<std::string> model_text(const std::string &html) {
    std::vector<char> out(HTML_OUTPUT_BLOCK, '\0');
    const char *in = html.c_str();
    int pos = 0;
    model::deepest = 0;
    model::convert(out.data(), in, nullptr, nullptr, pos);
    if (model::deepest >= HTML_MAX_OPEN_ELEMENTS) return std::nullopt;
    std::string text(out.data(), static_cast<size_t>(pos));
    text.resize(reference::whole_prefix(text, text.size()));
    return text.substr(0, text.find('\0'));
}

std::string library_text(const std::string &html) {
    char *text = html_to_text(html.c_str());
    std::string result = text;
    slab_cbcontext_free(text, "test", __LINE__);
    return result;
}

// ---- in pieces -------------------------------------------------------------------

std::optional<std::string> shown(const std::string &text, int encoding, int charset,
                                 size_t piece_bytes) {
    std::string writable = text;
    char *made = nullptr;
    int result = piece_bytes ? html_text_shown_in_pieces(writable.data(), encoding, charset,
                                                         piece_bytes, &made)
                             : html_text_shown(writable.data(), encoding, charset, &made);
    EXPECT_EQ(writable, text) << "the text is put back as it was";
    if (result != 0) return std::nullopt;
    std::string text_shown = made;
    slab_cbcontext_free(made, "test", __LINE__);
    return text_shown;
}

// The text of decoding the whole text, from the whole-text converter, which
// must agree with the model.
std::optional<std::string> shown_whole(const std::string &text, int encoding, int charset) {
    std::optional<std::string> html = whole::converted(text, encoding, charset);
    if (!html) return std::nullopt;
    std::string expected = library_text(*html);
    std::optional<std::string> model = model_text(*html);
    if (model) {
        EXPECT_EQ(expected, *model) << "the whole-text converter and the model differ";
    }
    return expected;
}

// Compares the pieces with the whole text for every encoding and charset
// and the given piece sizes (0: the size the library chooses, and a UTF-8
// text without transfer encoding read in place); returns the number of
// differences.
int compare(const std::string &text, const std::vector<size_t> &piece_sizes, const char *note) {
    return whole::compare_pieces(text, {CHARSET_UTF8, CHARSET_ISO_8859_1, CHARSET_WINDOWS_1252},
                                 piece_sizes, note, shown_whole, shown);
}

std::vector<size_t> every_small_size() {
    std::vector<size_t> sizes = {0};
    for (size_t n = 1; n <= 24; ++n) sizes.push_back(n);
    sizes.push_back(4096);
    sizes.push_back(16384);
    return sizes;
}

// Texts with each kind of place a search may cross a piece, read as every
// encoding.
TEST(HtmlBody, EveryCutPointOfEachKind) {
    const std::string latin = "Gr\xFC\xDF"
                              "e \xE4\xF6 \x80\xA4";
    const std::string utf8 = "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        const char *note;
    } cases[] = {
        {"<p>Hallo <b>Welt</b></p><br><br>x<img src=\"a.png\" />y<BR/>z", "tags and line breaks"},
        {"<html><head><title>T</title><style type=\"text/css\">p { color: red }</STYLE>  a"
         "<script>var s = '</scr' + 'ipt>';</SCRIPT>b</head></html>",
         "style sheet and script"},
        {"a<!-- note > still -->b<!---->c<!--->d<!DOCTYPE html>e<!-- open", "comments"},
        {"x<style>p{} with no end tag <b>bold</b> &amp; more<style>again", "unclosed style"},
        {"x<script>no end <style>nor here</style> y", "unclosed script, closed style"},
        {"&amp; &lt;&gt; &#228; &#8364; &#x41; &#12345678; &auml &xyz; &nbsp; a&&b &#0; "
         "AT&T &frac14;&curren;&zwnj;&",
         "references, refused ones and an end &"},
        {"a \t\r\n  b\n\n\nc   <p>  \t d  </p>   e", "runs of white space"},
        {"<div>a<span>b</div>c</span>d<ul><li>1<li>2</ul>e</>f", "end tags that close two"},
        {"before < after and never closed", "a \"<\" without \">\""},
        {"<p " + std::string(300, 'x') + "=\"" + std::string(300, 'y') + "\">long tag</p>",
         "a long tag"},
        {latin + "<b>" + latin + "</b>" + utf8 + "<i>" + utf8 + "</i>", "converted characters"},
        {"=3Cp=3Ea=3D=\r\nb=3C/p=3E <a href=3D\"x\">l=\r\nink</a>", "quoted-printable HTML"},
        {base64_of("<p>Hallo <b>" + latin + "</b> &auml;</p><!-- c --><style>x</style>y"),
         "base64 HTML"},
        {base64_of(std::string("<p>a\0b</p>", 10)), "base64 with a zero byte"},
    };
    for (const Case &c : cases) EXPECT_EQ(compare(c.text, every_small_size(), c.note), 0);
}

// Tags longer than the converter keeps whole while it searches their end:
// their first bytes, their name and the two bytes before their ">" decide,
// or they never end.
TEST(HtmlBody, TagsLongerThanTheWindowKeeps) {
    const std::string attribute(70 * 1024, 'v');
    struct Case {
        std::string text;
        const char *note;
    } cases[] = {
        {"a<p title=\"" + attribute + "\">b</p>c", "a long start tag"},
        {"<div>a</div title=\"" + attribute + "\">b", "a long end tag"},
        {"a<" + std::string(70 * 1024, 'p') + ">b</" + std::string(70 * 1024, 'P') + ">c",
         "a long name"},
        {"a<p title=\"" + attribute + "\" and no end", "a long tag never ended"},
        {"a<!-- " + attribute + " --> b <style>" + attribute, "a long comment, an unclosed style"},
        {"a<!--" + attribute + "-->b<!--" + attribute + ">c", "long comments, ended and not"},
        {"a<x " + attribute + " />b<br " + attribute + " />c", "long self-closing tags"},
        {"a< " + attribute + ">b</ " + attribute + ">c", "long tags without a name"},
        {"<div><p>" + std::string(4086, 'x') + "</div title=\"" + attribute + "\">y",
         "the output limit at a long end tag"},
    };
    for (const Case &c : cases) EXPECT_EQ(compare(c.text, {0, 1, 7, 4096}, c.note), 0);
}

// Long texts: the output limit falls into pieces at every position, on
// characters of two and three bytes and on references.
TEST(HtmlBody, LongTextsAtTheLimit) {
    std::string page = "<html><head><style>td{}</style></head><body>";
    for (int i = 0; page.size() < 40000; ++i)
        page += "<tr><td><a href=\"https://example.org/" + std::to_string(i) + "\">Zeile " +
                std::to_string(i) + "</a> \xC3\xA4\xE2\x82\xAC &auml;&#8364;</td></tr>\r\n";
    const std::vector<size_t> sizes = {0, 1, 3, 7, 64, 1000, 4096};
    for (size_t shift = 0; shift < 4; ++shift) {
        std::string text = std::string(shift, 'x') + page;
        EXPECT_EQ(compare(text, sizes, "a long page"), 0) << "shift " << shift;
        EXPECT_EQ(compare(base64_of(text), sizes, "a long page in base64"), 0) << "shift " << shift;
    }
}

// Random HTML from the tokens that matter to the converter.
TEST(HtmlBody, RandomHtml) {
    const std::vector<std::string> tokens = {
        "<",       ">",        "</",      "<!--",     "-->",       "--",       "<!DOCTYPE x>",
        "<style>", "</style>", "<STYLE>", "<script>", "</SCRIPT>", "<br>",     "<br />",
        "<p>",     "</p>",     "<div>",   "</div>",   "<b>",       "</B>",     "<img src=a />",
        "&",       "&amp;",    "&#",      "&#x",      ";",         "&auml;",   "&nbsp;",
        "#",       "1",        " ",       "  ",       "\t",        "\r\n",     "\n",
        "x",       "word",     "/",       "=",        "\xE4",      "\xC3\xA4", "\x80",
    };
    std::mt19937 random(28);
    for (int round = 0; round < 300; ++round) {
        size_t count = random() % (round < 250 ? 60 : 3000);
        std::string text;
        for (size_t i = 0; i < count; ++i) text += tokens[random() % tokens.size()];
        if (compare(text, {0, 1, 2, 5, 13, 16384}, "random HTML") != 0) {
            ADD_FAILURE() << "round " << round << ": " << text;
            break;
        }
    }
}

// The bodies of the real messages that hold markup, read without transfer
// encoding, as quoted-printable and encoded in base64.
TEST(HtmlBody, CorpusBodies) {
    if (!support::have_corpus()) GTEST_SKIP() << support::no_corpus();
    int bodies = 0;
    for (const std::string &file : support::corpus_files())
        for (const std::string &raw :
             support::messages_of(support::read_file(support::corpus_dir() + "/" + file))) {
            std::string body = support::split_message(raw).body;
            if (body.find('<') == std::string::npos || body.find('>') == std::string::npos)
                continue;
            ++bodies;
            EXPECT_EQ(compare(body, {0, 7}, file.c_str()), 0);
            EXPECT_EQ(compare(base64_of(body), {0, 7}, file.c_str()), 0);
        }
    EXPECT_GT(bodies, 50);
}

} // namespace
