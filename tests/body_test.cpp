// Body decoding: choosing, decoding and tidying the text of a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <optional>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"
#include "mime/decoders.h"
#include "support/header_lines.h"
#include "support/sweep.h"

namespace {

// Expected wherever a test says that a body cannot be shown. Comparisons take whole strings, so
// this has to equal the decoder's own notice byte for byte.
const std::string kNotice = "Diese E-Mail ist nicht anzeigbar.";

// The outcome of one decoding: the record's body (nullopt for null) and its
// attachment state.
struct Decoded {
    // Kept apart from an empty text: decode sets it when the record still has a buffer, so a null
    // body and a body of length 0 stay distinguishable.
    std::optional<std::string> body;
    int attachment;
};

using support::header_from_lines;

// Fixture of the tests here. decode is static and keeps nothing between calls, so a test may call
// it repeatedly with different headers.
class Body : public support::LeakChecked {
  protected:
    // Decodes body (absent: a record without body text) under the header
    // lines.  The header is released afterwards.
    static Decoded decode(const std::vector<std::string> &lines, std::optional<std::string> body,
                          int allow_html = 1, const char *delimiter = "", int attachment = 0) {
        mailhdr *header = header_from_lines(lines);
        mime_message record{};
        record.header = header;
        // The record needs a block from the slab allocator, because mime_free_buffer gives it back
        // below. The copy goes through c_str(), so a body with a NUL inside would end there.
        record.body = body ? slab_dstrdup(body->c_str(), "test", __LINE__) : nullptr;
        record.attachment = attachment;
        mime_decode_body(&record, allow_html, delimiter);
        Decoded out{std::nullopt, record.attachment};
        // The text is copied into a std::string before the buffer is released; what the caller
        // gets does not depend on the record.
        if (record.body) out.body = record.body;
        mime_free_buffer(&record.body);
        // mime_free_buffer takes the address of the pointer and has to leave null behind, which
        // keeps a second release harmless.
        EXPECT_EQ(record.body, nullptr);
        mailhdr_free(header);
        return out;
    }

};

// Makes null and text comparable as strings, and readable in a failure message. The quotation
// marks keep the cases apart: nullopt gives null, an empty text gives "", and the text null gives
// "null" with its quotes.
std::string show(const std::optional<std::string> &text) {
    return text ? "\"" + *text + "\"" : "null";
}

// One row of a table for run_table. expected is a plain string, so a row cannot ask for a null
// body; a null result fails against any row.
struct Case {
    std::vector<std::string> header;
    std::string body;
    std::string expected;
    const char *note;
};

// Decodes each row under a fresh header and compares the body left behind. The delimiter argument
// is empty and the attachment state starts at 0; tests that need other values go through decode. A
// failed row is reported with its note and the rest still run.
void run_table(const std::vector<Case> &cases, int allow_html = 1) {
    for (const Case &c : cases) {
        // The lambda is called on the spot, so that header and buffer are released before the
        // comparison and a failed row leaks nothing.
        std::optional<std::string> got = [&] {
            mailhdr *header = mailhdr_alloc();
            // line is a copy on purpose: mailhdr_parseline is handed a writable pointer, and the
            // rows are const.
            for (std::string line : c.header) mailhdr_parseline(header, line.data());
            mime_message record{};
            record.header = header;
            record.body = slab_dstrdup(c.body.c_str(), "test", __LINE__);
            mime_decode_body(&record, allow_html, "");
            std::optional<std::string> text;
            if (record.body) text = record.body;
            mime_free_buffer(&record.body);
            mailhdr_free(header);
            return text;
        }();
        EXPECT_EQ(show(got), show(c.expected)) << c.note;
    }
}

const std::string kPlainUtf8 = "Content-Type: text/plain; charset=utf-8";

// ---- choosing what to show --------------------------------------------------

TEST_F(Body, NothingToDo) {
    // A null record must be accepted and simply ignored.
    mime_decode_body(nullptr, 1, "");
    // Zero-initialised, so header is null. The decoder then has nothing to go by and must leave
    // the body alone.
    mime_message record{};
    record.body = slab_dstrdup("raw", "test", __LINE__);
    mime_decode_body(&record, 1, "");
    EXPECT_STREQ(record.body, "raw") << "no header object";
    mime_free_buffer(&record.body);

    // Here a header object exists but has no Content-Type. The CR LF at the end shows that not
    // even the tidying of plain text touches the body.
    EXPECT_EQ(show(decode({"Subject: x"}, "raw\r\n").body), show("raw\r\n"))
        << "no Content-Type: the body stays";
    // The header alone would allow decoding, so the missing text turns into a notice that the
    // decoder has to allocate itself.
    EXPECT_EQ(show(decode({kPlainUtf8}, std::nullopt).body), show(kNotice)) << "no body text";

    // Both levels of null are allowed: no pointer to a buffer at all, and a pointer to a null
    // buffer.
    mime_free_buffer(nullptr);
    char *none = nullptr;
    mime_free_buffer(&none);
    EXPECT_EQ(none, nullptr);
}

// Bodies that are not multipart, through transfer decoding, charset conversion and tidying in that
// order. In the quoted-printable row =E9 becomes the byte E9, =3D becomes an equals sign, and the
// = before CR LF joins the lines. Latin-1 E9 then gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
TEST_F(Body, WholeBodies) {
    const std::string html = "Content-Type: text/html; charset=utf-8";
    // Some literals are split before a letter such as e, because a hex escape in C++ takes as many
    // hex digits as follow: "\x9Fe" would be read as one escape.
    run_table({
        {{"Content-Type: text/plain; charset=iso-8859-1"}, "\xE4", "\xC3\xA4", "Latin-1 converted"},
        {{kPlainUtf8},
         "  Gr\xC3\xBC\xC3\x9F"
         "e\n\n\n  x\n\n",
         "  Gr\xC3\xBC\xC3\x9F"
         "e\n\nx\n",
         "UTF-8 copied, then tidied"},
        {{"Content-Type: text/plain"}, "x", kNotice, "no charset parameter"},
        {{"Content-Type: text/plain; charset=koi8-r"}, "x", kNotice, "unknown charset"},
        {{"Content-Type: text/plain; charset=iso-8859-10"}, "x", kNotice, "no conversion"},
        {{"Content-Type: Text/Plain; charset=utf-8"}, "x", kNotice, "type compared exactly"},
        {{"Content-Type: image/png; charset=utf-8"}, "x", kNotice, "neither text type"},
        {{"Content-Type: application/x; name=text/plain.txt; charset=utf-8"},
         "x",
         "x",
         "text/plain anywhere in the value counts"},
        {{"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: x-uuencode"},
         "begin 644 x\r\n  \r\n",
         "begin 644 x\r\n  \r\n",
         "unknown encoding: left as it was"},
        {{"Content-Type: text/plain; charset=iso-8859-1",
          "Content-Transfer-Encoding: quoted-printable"},
         "caf=E9 =3D=\r\nok",
         "caf\xC3\xA9 =ok",
         "quoted-printable, then converted"},
        {{"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: BASE64"},
         "SGFsbG8gV2VsdA==\r\n",
         "Hallo Welt",
         "base64"},
        {{"Content-Type: text/plain; charset=us-ascii", "Content-Transfer-Encoding: 8bit"},
         "A\xE4",
         "A*",
         "8bit US-ASCII"},
        {{html}, "Hello <b>World</b>!", "Hello World !", "HTML reduced to text"},
        {{html, "Content-Transfer-Encoding: quoted-printable"},
         "a&amp;b=3D<br>c",
         "a&b=\nc",
         "HTML after quoted-printable"},
    });
    // The second argument is allow_html = 0; the same kind of body is shown in the table above,
    // where HTML is allowed.
    run_table({{{html}, "Hello", kNotice, "HTML not allowed"}}, 0);
}

// The encoding arrives as two list entries, "quoted-" and "printable". Neither half names a known
// encoding, so the body is decoded only when they are joined with nothing between them.
TEST_F(Body, SeveralTransferEncodingLinesAreJoined) {
    mailhdr *header = header_from_lines({"Content-Type: text/plain; charset=utf-8"});
    stringlist *lines = nullptr;
    ASSERT_GE(stringlist_append_string(&lines, "quoted-"), 0);
    ASSERT_GE(stringlist_append_string(&lines, "printable"), 0);
    ASSERT_EQ(mailhdr_set_value(header, FLD_CONTENT_TRANSFER_ENCODING, lines), 0);
    // Released before the decoding below, so the test also requires that the header no longer
    // needs the list.
    stringlist_free(&lines);
    mime_message record{};
    record.header = header;
    // =3D stands for the equals sign. With an encoding that is not recognised the text would stay
    // a=3Db.
    record.body = slab_dstrdup("a=3Db", "test", __LINE__);
    mime_decode_body(&record, 1, "");
    EXPECT_STREQ(record.body, "a=b");
    mime_free_buffer(&record.body);
    mailhdr_free(header);
}

// The boundary is b, so the parts are separated by lines of --b and closed by --b--.
const std::string kMixed = "Content-Type: multipart/mixed; boundary=\"b\"";

TEST_F(Body, MultipartBodies) {
    // A part's text starts at the CR LF of the blank line that ends its header and runs up to the
    // next delimiter. That is why the expected text is Hallo with a CR LF on both sides.
    const std::string text_part = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Transfer-Encoding: 7bit\r\n\r\nHallo\r\n";
    // 5Hg= decodes to the bytes E4 78, which in Latin-1 become C3 A4 78. The line breaks around
    // the base64 text are not part of its output.
    const std::string base64_part = "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\n5Hg=\r\n";
    // The type of a part is compared without regard to case, unlike the type of a whole body, for
    // which WholeBodies expects the notice with the same spelling.
    const std::string upper_part = "--b\r\nContent-Type: Text/Plain; charset=utf-8\r\n\r\nUp\r\n";
    // An encoding that is not known leaves the entire body as it was, delimiters and part headers
    // included, not just the text of this part.
    const std::string uuencoded = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin\r\n";
    const std::string no_charset = "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    const std::string pdf = "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n";
    // The byte 80 is the euro sign in windows-1252, three bytes in UTF-8: E2 82 AC.
    const std::string html_part = "--b\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n"
                                  "<p>\x80 5</p>\r\n";
    run_table({
        {{kMixed}, text_part + pdf + "--b--\r\n", "\r\nHallo\r\n", "part with its line breaks"},
        {{kMixed}, base64_part + "--b--\r\n", "\xC3\xA4x", "base64 part"},
        {{kMixed}, upper_part + "--b--", "\r\nUp\r\n", "type ignoring case in parts"},
        {{kMixed}, uuencoded + "--b--\r\n", uuencoded + "--b--\r\n", "unknown encoding"},
        {{kMixed}, no_charset + "--b--", kNotice, "only text part without charset"},
        {{kMixed}, pdf + "--b--", kNotice, "no text part"},
        {{kMixed}, html_part + "--b--", "\r \xE2\x82\xAC 5 ", "HTML part, from its CR LF on"},
        {{"Content-Type: multipart/mixed; boundary=\"b"}, text_part, kNotice, "open quote"},
        {{"Content-Type: multipart/alternative"},
         "--\r\nContent-Type: text/plain; charset=utf-8"
         "\r\n\r\nno boundary\r\n",
         "\r\nno boundary\r\n",
         "no boundary: delimiter --"},
        {{"Content-Type: MULTIPART/mixed; boundary=b"},
         text_part,
         "\r\nHallo\r\n",
         "multipart ignoring case"},
    });
}

TEST_F(Body, DelimiterArgumentWins) {
    // Two sets of parts in one body, one delimited by --b and one by ==x, so the text shown tells
    // which delimiter was used.
    std::string body = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nfrom b\r\n--b--\r\n"
                       "==x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nfrom x\r\n==x--";
    // The argument is the full delimiter, used as given, whereas the boundary b of the header has
    // -- put before it. An empty argument leaves the choice to the header.
    EXPECT_EQ(show(decode({kMixed}, body, 1, "==x").body), show("\r\nfrom x\r\n"));
    EXPECT_EQ(show(decode({kMixed}, body, 1, "").body), show("\r\nfrom b\r\n"))
        << "the header's boundary otherwise";
}

TEST_F(Body, AttachmentState) {
    // The same body is decoded under two multipart types. With mixed the image counts as an
    // attachment, with alternative it does not.
    std::string body = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n"
                       "--b\r\nContent-Type: image/jpeg\r\n\r\nJFIF\r\n--b--";
    EXPECT_EQ(decode({kMixed}, body).attachment, MIME_ATTACH_FOUND);
    EXPECT_EQ(decode({"Content-Type: multipart/alternative; boundary=b"}, body).attachment,
              MIME_ATTACH_NONE);
    // The state passed in must come back unchanged, so it starts at a value other than the one a
    // search for attachments would give for this body.
    EXPECT_EQ(decode({kPlainUtf8}, "x", 1, "", MIME_ATTACH_MIXED).attachment, MIME_ATTACH_MIXED)
        << "a body that is not multipart leaves it";
}

// ---- telling what was done ---------------------------------------------------

// What mime_decode_body_outcome told, and the body it left.
struct Told {
    mime_body_outcome outcome;
    // The return value of the call, kept beside outcome.result because the two must agree.
    int returned;
    std::optional<std::string> body;
};

// The counterpart of decode for mime_decode_body_outcome. It keeps the outcome and the return
// value instead of the attachment state, and every argument has to be given.
Told decode_told(const std::vector<std::string> &lines, std::optional<std::string> body,
                 int allow_html, const char *delimiter) {
    mailhdr *header = header_from_lines(lines);
    mime_message record{};
    record.header = header;
    record.body = body ? slab_dstrdup(body->c_str(), "test", __LINE__) : nullptr;
    Told told{};
    // A field the call forgets to set would hold 5A bytes and fail its comparison; with zeroes it
    // could pass as a real 0.
    std::memset(&told.outcome, 0x5A, sizeof told.outcome); // cleared by the call
    told.returned = mime_decode_body_outcome(&record, allow_html, delimiter, &told.outcome);
    if (record.body) told.body = record.body;
    mime_free_buffer(&record.body);
    // The callers read the outcome, detail included, after this release, so nothing in it may
    // point into the header or the record's body.
    mailhdr_free(header);
    return told;
}

// One call and all it should tell. Rows are filled by position, so a new field has to be added at
// the same place in each row. reason says why the result is what it is and is MIME_REASON_NONE for
// a decoded body.
struct OutcomeCase {
    std::vector<std::string> header;
    std::optional<std::string> body;
    int allow_html;
    int result;
    int reason;
    // Counted from 1 in the order of the walk, containers included; 0 when the text is the whole
    // body or no part was picked. It can be set although from is null: a text part without a
    // charset is named here, yet no text is chosen.
    size_t part;
    // The chosen text begins where `from` first begins in the body (a part's
    // with the CR LF that closes its header) and ends where `to` begins after
    // it ("" for the end of the body); null: none chosen.
    const char *from;
    const char *to;
    // charset is 0 when none was recognised. For a whole body without a usable charset kind is 0
    // as well, while a part in the same position still reports its text type.
    int charset, encoding, kind;
    // The charset or encoding name the decoder could not use, spelled as in the message but
    // without its quotation marks, such as ISO-8859-14; empty for the other reasons.
    const char *detail;
    const char *note;
};

// Where the case says the chosen text lies: offset and length.
std::pair<size_t, size_t> place_of(const OutcomeCase &c) {
    // Also keeps the code below from reading to, which is null in the rows where from is.
    if (!c.from) return {0, 0};
    size_t offset = c.body->find(c.from);
    EXPECT_NE(offset, std::string::npos) << c.note;
    // The search for to starts one byte after the beginning, so that the start of the text cannot
    // serve as its end. Example: from "\r\nbegin" to "--b--" covers 2 + 5 + 2 = 9 bytes, the line
    // break before the delimiter included.
    size_t end = *c.to ? c.body->find(c.to, offset + 1) : c.body->size();
    EXPECT_NE(end, std::string::npos) << c.note;
    return {offset, end - offset};
}

// The charset name is recognised and has an id, but its row among the conversions is refused. This
// makes it differ from koi8-r, which has no id.
const std::string kLatin10 = "Content-Type: text/plain; charset=iso-8859-10";
// An alternative of a calendar, plain text without a charset and HTML, then
// a PDF: the HTML is the fourth part in the walk (the alternative, its three
// parts).  A PDF before would end the walk at the first text part.
const std::string kNested =
    "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n"
    "--c\r\nContent-Type: text/calendar\r\n\r\nBEGIN:VCALENDAR\r\n"
    "--c\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
    "--c\r\nContent-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\n<b>Hi</b>\r\n--c--\r\n"
    "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n--b--\r\n";

// Offsets and lengths refer to the body as it came in, before any decoding. In the nested HTML row
// the quoted-printable text "\r\n<b>Hi</b>\r\n" counts 13 bytes. The windows-1257 row has its
// place as well, although nothing of it is shown.
const OutcomeCase kOutcomeCases[] = {
    {{kPlainUtf8}, "Hallo", 1, MIME_BODY_DECODED, MIME_REASON_NONE, 0, "Hallo", "",
     CHARSET_UTF8, MIME_ENC_PLAIN, MIME_TEXT_PLAIN, "", "whole plain body"},
    {{"Subject: x"}, "raw", 1, MIME_BODY_UNCHANGED, MIME_REASON_NO_CONTENT_TYPE, 0, nullptr,
     nullptr, 0, MIME_ENC_PLAIN, 0, "", "no Content-Type"},
    {{kPlainUtf8, "Content-Transfer-Encoding: x-uuencode"}, "begin", 1, MIME_BODY_UNCHANGED,
     MIME_REASON_UNKNOWN_ENCODING, 0, "begin", "", CHARSET_UTF8, MIME_ENC_OTHER,
     MIME_TEXT_PLAIN, "x-uuencode", "unknown transfer encoding of the header"},
    {{"Content-Type: text/plain"}, "x", 1, MIME_BODY_NOTICE, MIME_REASON_NO_CHARSET, 0, nullptr,
     nullptr, 0, MIME_ENC_PLAIN, 0, "", "no charset parameter"},
    {{"Content-Type: text/plain; format=flowed"}, "x", 1, MIME_BODY_NOTICE,
     MIME_REASON_NO_CHARSET, 0, nullptr, nullptr, 0, MIME_ENC_PLAIN, 0, "",
     "other parameters only"},
    {{"Content-Type: text/plain; charset=koi8-r"}, "x", 1, MIME_BODY_NOTICE,
     MIME_REASON_UNKNOWN_CHARSET, 0, nullptr, nullptr, 0, MIME_ENC_PLAIN, 0, "koi8-r",
     "unknown charset"},
    {{"Content-Type: text/plain; charset=\"x-mac-roman\"; format=flowed"}, "x", 1,
     MIME_BODY_NOTICE, MIME_REASON_UNKNOWN_CHARSET, 0, nullptr, nullptr, 0, MIME_ENC_PLAIN, 0,
     "x-mac-roman", "unknown quoted charset"},
    {{kLatin10}, "x", 1, MIME_BODY_NOTICE, MIME_REASON_CHARSET_NOT_CONVERTED, 0, "x", "",
     CHARSET_ISO_8859_10, MIME_ENC_PLAIN, MIME_TEXT_PLAIN, "iso-8859-10",
     "known charset without conversion"},
    {{"Content-Type: text/html; charset=windows-1257", "Content-Transfer-Encoding: base64"},
     "PGI+", 1, MIME_BODY_NOTICE, MIME_REASON_CHARSET_NOT_CONVERTED, 0, "PGI+", "",
     CHARSET_WINDOWS_1257, MIME_ENC_BASE64, MIME_TEXT_HTML, "windows-1257",
     "decoded HTML without conversion"},
    {{"Content-Type: image/png; charset=utf-8"}, "x", 1, MIME_BODY_NOTICE,
     MIME_REASON_NOT_TEXT, 0, nullptr, nullptr, CHARSET_UTF8, MIME_ENC_PLAIN, 0, "",
     "neither text type"},
    {{"Content-Type: text/html; charset=utf-8"}, "<b>x</b>", 0, MIME_BODY_NOTICE,
     MIME_REASON_HTML_REFUSED, 0, "<b>", "", CHARSET_UTF8, MIME_ENC_PLAIN, MIME_TEXT_HTML, "",
     "HTML not allowed"},
    {{"Content-Type: text/html; charset=utf-8"}, "<b>x</b>", 1, MIME_BODY_DECODED,
     MIME_REASON_NONE, 0, "<b>", "", CHARSET_UTF8, MIME_ENC_PLAIN, MIME_TEXT_HTML, "",
     "HTML allowed"},
    {{kPlainUtf8}, std::nullopt, 1, MIME_BODY_NOTICE, MIME_REASON_NO_BODY, 0, nullptr, nullptr,
     CHARSET_UTF8, MIME_ENC_PLAIN, MIME_TEXT_PLAIN, "", "no body text"},
    {{kMixed}, std::nullopt, 1, MIME_BODY_NOTICE, MIME_REASON_NO_BODY, 0, nullptr, nullptr, 0,
     MIME_ENC_PLAIN, 0, "", "multipart without body text"},
    {{kMixed}, "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n--b--", 1,
     MIME_BODY_NOTICE, MIME_REASON_NO_DISPLAYABLE_PART, 0, nullptr, nullptr, 0, MIME_ENC_PLAIN,
     0, "", "no text part"},
    {{kMixed},
     "--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--",
     1, MIME_BODY_NOTICE, MIME_REASON_NO_CHARSET, 2, nullptr, nullptr, 0, MIME_ENC_PLAIN,
     MIME_TEXT_PLAIN, "", "a text part without charset"},
    {{kMixed},
     "--b\r\nContent-Type: text/html; charset=gbk\r\n\r\nx\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--",
     1, MIME_BODY_NOTICE, MIME_REASON_UNKNOWN_CHARSET, 1, nullptr, nullptr, 0, MIME_ENC_PLAIN,
     MIME_TEXT_HTML, "gbk", "the first text part with an unknown charset"},
    {{kMixed},
     "--b\r\nContent-Type: text/plain; charset=utf-8\r\n--b\r\n"
     "Content-Type: text/html\r\n--b--",
     1, MIME_BODY_NOTICE, MIME_REASON_NO_CHARSET, 2, nullptr, nullptr, 0, MIME_ENC_PLAIN,
     MIME_TEXT_HTML, "", "no blank line anywhere, and a text part without charset"},
    {{"Content-Type: multipart/mixed; boundary=\"b"}, "--b\r\n", 1, MIME_BODY_NOTICE,
     MIME_REASON_UNCLOSED_BOUNDARY, 0, nullptr, nullptr, 0, MIME_ENC_PLAIN, 0, "",
     "boundary with an open quote"},
    {{kMixed}, kNested, 1, MIME_BODY_DECODED, MIME_REASON_NONE, 4, "\r\n<b>Hi", "--c--",
     CHARSET_UTF8, MIME_ENC_QP, MIME_TEXT_HTML, "", "nested HTML, the fourth part"},
    {{kMixed}, kNested, 0, MIME_BODY_NOTICE, MIME_REASON_HTML_REFUSED, 4, "\r\n<b>Hi",
     "--c--", CHARSET_UTF8, MIME_ENC_QP, MIME_TEXT_HTML, "", "nested HTML refused"},
    {{kMixed},
     "--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
     "Content-Transfer-Encoding: X-UUENCODE\r\n\r\nbegin\r\n--b--",
     1, MIME_BODY_UNCHANGED, MIME_REASON_UNKNOWN_ENCODING, 1, "\r\nbegin", "--b--",
     CHARSET_UTF8, MIME_ENC_OTHER, MIME_TEXT_PLAIN, "X-UUENCODE", "a part's unknown encoding"},
    {{kMixed},
     "--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n"
     "--b\r\nContent-Type: text/plain; charset=\"ISO-8859-14\"\r\n\r\nx\r\n--b--",
     1, MIME_BODY_NOTICE, MIME_REASON_CHARSET_NOT_CONVERTED, 2, "\r\nx", "--b--",
     CHARSET_ISO_8859_14, MIME_ENC_PLAIN, MIME_TEXT_PLAIN, "ISO-8859-14",
     "a part's charset without conversion"},
    {{kMixed}, "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nno end", 1,
     MIME_BODY_DECODED, MIME_REASON_NONE, 1, "\r\nno end", "", CHARSET_UTF8,
     MIME_ENC_PLAIN, MIME_TEXT_PLAIN, "", "a part up to the end of the body"},
};

// Checks each row field by field, then checks the body against the result. No row may use the
// notice as its own body, or the last comparison could not tell the endings apart.
TEST_F(Body, OutcomeTellsWhatWasDone) {
    for (const OutcomeCase &c : kOutcomeCases) {
        const Told told = decode_told(c.header, c.body, c.allow_html, "");
        const mime_body_outcome &o = told.outcome;
        EXPECT_EQ(told.returned, c.result) << c.note;
        EXPECT_EQ(o.result, c.result) << c.note;
        // The phrase is added because a bare reason number says little in a failure message.
        EXPECT_EQ(o.reason, c.reason) << c.note << ": " << mime_body_reason_text(o.reason);
        EXPECT_EQ(o.part, c.part) << c.note;
        const auto [offset, length] = place_of(c);
        EXPECT_EQ(o.offset, offset) << c.note;
        EXPECT_EQ(o.length, length) << c.note;
        EXPECT_EQ(o.charset, c.charset) << c.note;
        EXPECT_EQ(o.encoding, c.encoding) << c.note;
        EXPECT_EQ(o.kind, c.kind) << c.note;
        EXPECT_STREQ(o.detail, c.detail) << c.note;
        // The body is the one mime_decode_body leaves, and the result says
        // which ending it is.
        EXPECT_EQ(show(told.body), show(decode(c.header, c.body, c.allow_html).body)) << c.note;
        const std::string shown = show(told.body);
        if (c.result == MIME_BODY_UNCHANGED) {
            // Unchanged is meant literally: the same bytes that went in.
            EXPECT_EQ(shown, show(c.body)) << c.note;
        } else {
            // Compares two truth values, so it fails both when a notice is announced but not shown
            // and when it is shown but not announced.
            EXPECT_EQ(shown == show(kNotice), c.result == MIME_BODY_NOTICE) << c.note;
        }
    }
}

TEST_F(Body, OutcomeOfNothingToDo) {
    // Left uninitialised; the call has to fill it even when there is no record.
    mime_body_outcome o;
    EXPECT_EQ(mime_decode_body_outcome(nullptr, 1, "", &o), MIME_BODY_UNCHANGED);
    EXPECT_EQ(o.reason, MIME_REASON_NO_HEADER);
    mime_message record{};
    record.body = slab_dstrdup("raw", "test", __LINE__);
    // The outcome pointer may be null for callers that want just the return value, and so may the
    // delimiter when there is no header to use it with.
    EXPECT_EQ(mime_decode_body_outcome(&record, 1, nullptr, nullptr), MIME_BODY_UNCHANGED)
        << "no header, and no outcome wanted";
    EXPECT_STREQ(record.body, "raw");
    mime_free_buffer(&record.body);
}

TEST_F(Body, OutcomeTellsTheDelimiterArgumentsPart) {
    std::string body = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nfrom b\r\n--b--\r\n"
                       "==x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nfrom x\r\n==x--";
    const Told told = decode_told({kMixed}, body, 1, "==x");
    // With ==x as the delimiter, the --b section is merely text before the first part and is not
    // counted.
    EXPECT_EQ(told.outcome.part, 1u);
    // The pattern includes the text, so it matches the second of the two CR LF pairs, the one of
    // the blank line. The length is then 2 + 6 + 2 = 10 bytes.
    EXPECT_EQ(told.outcome.offset, body.find("\r\nfrom x")) << "from the CR LF that closes its header";
    EXPECT_EQ(told.outcome.length, body.find("==x--") - told.outcome.offset);
}

TEST_F(Body, EveryReasonHasItsOwnPhrase) {
    std::vector<std::string> seen;
    EXPECT_STREQ(mime_body_reason_text(MIME_REASON_NONE), "");
    // Relies on the reasons being consecutive numbers with MIME_REASON_OUT_OF_MEMORY as the last.
    // A reason added after it would escape this loop and break the check of the number past the
    // end.
    for (int reason = MIME_REASON_NO_HEADER; reason <= MIME_REASON_OUT_OF_MEMORY; ++reason) {
        std::string phrase = mime_body_reason_text(reason);
        EXPECT_FALSE(phrase.empty()) << reason;
        // Counted before the phrase is stored, so one earlier use is already a duplicate.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), phrase), 0) << phrase;
        seen.push_back(phrase);
    }
    EXPECT_STREQ(mime_body_reason_text(-1), "unknown reason");
    EXPECT_STREQ(mime_body_reason_text(MIME_REASON_OUT_OF_MEMORY + 1), "unknown reason");
}

// ---- tidying plain text -----------------------------------------------------

TEST_F(Body, ReferencesAndLines) {
    // References are replaced first, in one pass, and the lines are tidied afterwards. Thus
    // &amp;amp; gives &amp; and is not looked at again, while three &#10; become real line feeds
    // that fold to two.
    run_table({
        {{kPlainUtf8}, "Tom &amp; Jerry", "Tom & Jerry", "named reference"},
        {{kPlainUtf8}, "&#228;", "\xC3\xA4", "numeric reference"},
        {{kPlainUtf8}, "&xyz; & &", "&xyz; & &", "unknown reference and lone ampersands"},
        {{kPlainUtf8}, "&amp;amp;", "&amp;", "one pass only"},
        {{kPlainUtf8}, "Hallo\n\n\n\nWelt", "Hallo\n\nWelt", "empty lines fold to one"},
        {{kPlainUtf8}, "  a\n   b", "  a\nb", "indent kept on the first line only"},
        {{kPlainUtf8}, "x\n\n", "x\n", "nothing after the last line feed"},
        {{kPlainUtf8}, "Hallo\r\n\r\n\r\nWelt", "Hallo\r\n\nWelt", "CR before LF kept once"},
        {{kPlainUtf8}, "a \t\n\v\fb", "a \t\n\v\fb", "vertical tab and form feed are text"},
        {{kPlainUtf8}, "a\n \t\r\n b", "a\n\nb", "blank lines count as empty"},
        {{kPlainUtf8}, "&#10;&#10;&#10;x", "\n\nx", "references first, then lines"},
    });
}

TEST_F(Body, PlainTextIsCut) {
    // The limit is 4087 bytes, so this is the longest plain text that passes uncut.
    const std::string exact(4087, 'a');
    // The limit falls after C3, the 4087th byte. Its sequence needs two bytes and has one, so it
    // goes and 4086 remain.
    std::string two_byte = std::string(4086, 'a') + "\xC3\xA4" + "tail";
    // Two bytes of the euro sign, E2 82, lie before the limit. Both have to go, which leaves 4085.
    std::string three_byte = std::string(4085, 'a') + "\xE2\x82\xAC" + "tail";
    // 4084 + 3 = 4087: the character ends exactly at the limit and is kept.
    std::string ends_whole = std::string(4084, 'a') + "\xE2\x82\xAC" + "tail";
    run_table({
        {{kPlainUtf8}, exact, exact, "exactly 4087 bytes stay"},
        {{kPlainUtf8}, exact + "b", exact, "one byte more is cut"},
        {{kPlainUtf8}, two_byte, std::string(4086, 'a'), "no half of a two-byte character"},
        {{kPlainUtf8}, three_byte, std::string(4085, 'a'), "no two thirds of a euro sign"},
        {{kPlainUtf8}, ends_whole, std::string(4084, 'a') + "\xE2\x82\xAC", "whole at the cut"},
        {{kPlainUtf8},
         std::string(4086, 'a') + "\x80\x80",
         std::string(4086, 'a') + "*",
         "stray continuation bytes are no sequence: cut where they are, shown as *"},
    });
}

// ---- shown text is valid UTF-8 ------------------------------------------------

std::string hex_escaped(const std::string &bytes) {
    // Escapes each byte, printable ones and line breaks too, so the result is one line without
    // soft breaks. c has to be unsigned: a negative char would reach %02X as a large number with
    // more than two digits.
    std::string out;
    for (unsigned char c : bytes) {
        // Room for the equals sign, two hex digits and the NUL.
        char escape[4];
        std::snprintf(escape, sizeof escape, "=%02X", c);
        out += escape;
    }
    return out;
}

std::string base64_of(const std::string &bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form a group of 24 bits, with bytes past the end left as 0. The casts keep
        // bytes from 0x80 from turning negative before the shift.
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        // Takes the group six bits at a time from the top. One byte left over gives two characters
        // and two equals signs, since i + k may reach the size but not pass it; two bytes left
        // over give three characters and one.
        for (size_t k = 0; k < 4; ++k)
            out += i + k <= bytes.size() ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Every class of malformed UTF-8 in a UTF-8 body, plain, quoted-printable,
// base64, in a multipart part and as HTML: each byte outside a well-formed
// sequence becomes "*"; a body that is left as it is keeps its bytes.
TEST_F(Body, ShownTextIsValidUtf8) {
    // One star per byte, so lengths do not change. The second byte decides in several rows: after
    // E0 it must be at least A0, after ED at most 9F, after F4 at most 8F. The last row is
    // well-formed and has to survive.
    const struct {
        std::string bytes, shown;
    } classes[] = {
        {"\x80", "*"},
        {"\xC3", "*"},
        {"\xE2\x82", "**"},
        {"\xC0\xAF", "**"},
        {"\xE0\x80\xAF", "***"},
        {"\xED\xA0\x80", "***"},
        {"\xF4\x90\x80\x80", "****"},
        {"\xF8\x88\x80\x80\x80", "*****"},
        {"\xFF", "*"},
        {"\xC3\xA4\xF0\x9F\x98\x80", "\xC3\xA4\xF0\x9F\x98\x80"},
    };
    const std::string qp = "Content-Transfer-Encoding: quoted-printable";
    const std::string b64 = "Content-Transfer-Encoding: base64";
    const std::string html = "Content-Type: text/html; charset=utf-8";
    const std::string multipart = "Content-Type: multipart/mixed; boundary=b";
    const std::string part = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (const auto &c : classes) {
        // The letters around the bytes prove that the damage stays local: the x ends a sequence
        // that is cut short and must not be swallowed by it.
        std::string raw = "a" + c.bytes + "x";
        std::string shown = "a" + c.shown + "x";
        run_table({
            {{kPlainUtf8}, raw, shown, "plain"},
            {{kPlainUtf8, qp}, "a" + hex_escaped(c.bytes) + "x", shown, "quoted-printable"},
            {{kPlainUtf8, b64}, base64_of(raw), shown, "base64"},
            {{multipart}, part + raw + "\r\n--b--", "\r\n" + shown + "\r\n", "multipart"},
            {{html}, "<p>" + raw + "</p>", shown + " ", "HTML"},
            {{}, raw, raw, "no Content-Type: left as it is"},
            {{kPlainUtf8, "Content-Transfer-Encoding: x-uuencode"},
             raw,
             raw,
             "unknown encoding: left as it is"},
        });
    }
}

// True when glibc's iconv takes text as UTF-8 from its first byte to its last.
bool iconv_takes_as_utf8(const std::string &text) {
    iconv_t cd = iconv_open("UTF-8", "UTF-8");
    // Without a converter the answer is false, so the test fails rather than passing unchecked.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv wants a writable input pointer, hence the copy. The output is larger than UTF-8 to
    // UTF-8 can need, so lack of room cannot be mistaken for bad text.
    std::string in = text, out(4 * text.size() + 4, '\0');
    char *inp = in.data(), *outp = out.data();
    size_t inleft = in.size(), outleft = out.size();
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    // iconv returns -1 for an invalid sequence and for one cut short at the end.
    return r != static_cast<size_t>(-1) && inleft == 0;
}

// Every byte from 0x80 in every other charset that converts, plain, quoted-
// printable and as HTML, with references beside them: the shown text is
// well-formed UTF-8 as glibc's iconv reads it.
TEST_F(Body, ShownTextOfEveryOtherCharsetIsValidUtf8) {
    std::string high;
    // c is an int because an unsigned char could not exceed 0xFF and the loop would not end.
    for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
    // Two of the references are awkward: &#55296; is the surrogate D800, which written out as ED
    // A0 80 would not be well-formed, and &#xFFFF; is the last code point of three bytes.
    const std::string raw = "a" + high + " &amp; &#55296; &#xFFFF; &#8364;\r\nz";
    // The charsets of the conversion table that are not refused, without UTF-8. The list is kept
    // by hand, so a charset that gains a conversion has to be added here.
    const char *charsets[] = {"us-ascii",     "iso-8859-1",   "iso-8859-2",  "iso-8859-3",
                              "iso-8859-4",   "iso-8859-9",   "iso-8859-15", "iso-8859-16",
                              "windows-1250", "windows-1252", "windows-1254"};
    for (const char *charset : charsets) {
        const std::string plain = std::string("Content-Type: text/plain; charset=") + charset;
        const std::string html = std::string("Content-Type: text/html; charset=") + charset;
        const std::string qp = "Content-Transfer-Encoding: quoted-printable";
        const struct {
            std::vector<std::string> header;
            std::string body;
            const char *note;
        } rows[] = {
            {{plain}, raw, "plain"},
            {{plain, qp}, hex_escaped(raw), "quoted-printable"},
            {{html}, "<p>" + raw + "</p>", "HTML"},
        };
        for (const auto &row : rows) {
            Decoded got = decode(row.header, row.body);
            // An ASSERT, since the lines below dereference the body.
            ASSERT_TRUE(got.body) << charset << ", " << row.note;
            // The notice is plain ASCII and would pass the check for valid UTF-8, so it has to be
            // ruled out first.
            EXPECT_NE(*got.body, kNotice) << charset << ", " << row.note;
            EXPECT_TRUE(iconv_takes_as_utf8(*got.body)) << charset << ", " << row.note;
        }
    }
}

// ---- exhausted memory -------------------------------------------------------

std::string repeated(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A message for the memory tests. expected is the body when no allocation fails, which may itself
// be the notice.
struct Message {
    std::vector<std::string> header;
    std::string body;
    std::string expected;
    int allow_html;
};

// Chosen to take different routes through the decoder: both transfer encodings, copied and
// converted charsets, HTML, nested parts, a body left alone and refusals. In the long pages 1362 *
// 3 = 4086 bytes fit, leaving one byte of the 4087 for a character of two.
const Message kMessages[] = {
    {{"Content-Type: text/plain; charset=iso-8859-1",
      "Content-Transfer-Encoding: quoted-printable"},
     "Gr=FC=DFe &amp; mehr\r\n\r\n\r\nEnde",
     "Gr\xC3\xBC\xC3\x9F"
     "e & mehr\r\n\nEnde",
     1},
    {{kPlainUtf8}, "plain", "plain", 1},
    {{"Content-Type: text/plain; charset=windows-1250"}, "\x8A", "\xC5\xA0", 1},
    {{"Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: base64"},
     "SGkgJmFtcDsgdGhlcmU=",
     "Hi & there",
     1},
    {{"Content-Type: text/html; charset=utf-8"}, "<b>x</b>", kNotice, 0},
    {{"Content-Type: text/html; charset=utf-8"}, "<p>a</p>b", "a b", 1},
    {{"Content-Type: text/html; charset=iso-8859-1"},
     "<p>Gr\xFC\xDF</p><style>x",
     "Gr\xC3\xBC\xC3\x9F x",
     1},
    {{"Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: quoted-printable"},
     "<!-- c =3E --=3E<b>a=\r\nb</b> &auml;",
     "ab \xC3\xA4",
     1},
    // Pages of several pieces, whose text ends at the output limit: each
    // paragraph shows "\xE4" and a blank, three bytes, and the limit cuts the
    // 1363rd "\xE4" in two, which is dropped.
    {{"Content-Type: text/html; charset=iso-8859-1"},
     repeated("<p class=\"article\">\xE4</p>\r\n", 2000),
     repeated("\xC3\xA4 ", 1362),
     1},
    {{"Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: base64"},
     base64_of(repeated("<p class=\"article\">\xC3\xA4</p>\r\n", 2000)),
     repeated("\xC3\xA4 ", 1362),
     1},
    {{kMixed},
     "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n"
     "--c\r\nContent-Type: text/plain; charset=iso-8859-15\r\n"
     "Content-Transfer-Encoding: quoted-printable\r\n\r\n=A4 5\r\n--c--\r\n"
     "--b\r\nContent-Type: application/zip\r\n\r\nPK\r\n--b--\r\n",
     "\r\n\xE2\x82\xAC 5\r\n",
     1},
    {{"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: x-gzip64"},
     "raw",
     "raw",
     1},
    {{"Content-Type: text/plain; charset=iso-8859-13"}, "x", kNotice, 1},
};

// A record of the message as the sweeps begin it: its header parsed and its
// body copied.
mime_message record_of(const Message &m) {
    // The decoder changes or replaces the body, so each run needs a record of its own. The
    // callbacks that check a run also release what is built here.
    mime_message record{};
    record.header = header_from_lines(m.header);
    record.body = slab_dstrdup(m.body.c_str(), "test", __LINE__);
    return record;
}

// Every allocation from the k-th on fails: no crash, no leak, and the body is
// either the full result or null (the notice cannot be copied either then).
TEST_F(Body, ExhaustedMemorySweep) {
    for (const Message &m : kMessages) {
        // The three callbacks prepare a record, run the decoder, and check and release. reached
        // tells the last one whether the run met the memory limit.
        support::sweep(
            m.body,
            [&] { return record_of(m); },
            [&](mime_message &record) {
                mime_decode_body(&record, m.allow_html, "");
                return 0;
            },
            [&](mime_message &record, int, bool reached) {
                // The pointer is tested first, because a std::string must not be compared with a
                // null char pointer.
                bool complete = record.body && m.expected == record.body;
                if (!complete) {
                    EXPECT_EQ(record.body, nullptr) << m.body << ": " << record.body;
                }
                // A result that falls short is excused by the limit alone; a run that did not meet
                // it has to deliver the full text.
                EXPECT_TRUE(complete || reached) << m.body << ": without a failure in full";
                mime_free_buffer(&record.body);
                mailhdr_free(record.header);
            });
    }
}

// The same sweep through mime_decode_body_outcome (its result and reason
// taken as one number, result * 100 + reason): a run tells what the
// unlimited run tells and leaves its body, or it met the limit and tells of
// exhausted memory with the notice (or null).
TEST_F(Body, OutcomeUnderExhaustedMemory) {
    for (const Message &m : kMessages) {
        // The reference for the message, taken once without a limit before the sweep starts.
        const Told full = decode_told(m.header, m.body, m.allow_html, "");
        support::sweep(
            m.body,
            [&] { return record_of(m); },
            [&](mime_message &record) {
                mime_body_outcome o;
                // A run can hand on just one int, so two values are packed into it. This stays
                // unambiguous while reasons are below 100.
                return mime_decode_body_outcome(&record, m.allow_html, "", &o) * 100 + o.reason;
            },
            [&](mime_message &record, int told, bool reached) {
                const int whole = full.outcome.result * 100 + full.outcome.reason;
                if (told != whole) {
                    EXPECT_TRUE(reached) << m.body;
                    EXPECT_EQ(told, MIME_BODY_NOTICE * 100 + MIME_REASON_OUT_OF_MEMORY) << m.body;
                    // Null is accepted here, since the copy of the notice needs memory too.
                    if (record.body) {
                        EXPECT_EQ(kNotice, record.body) << m.body;
                    }
                } else if (record.body) {
                    EXPECT_EQ(show(std::string(record.body)), show(full.body)) << m.body;
                }
                mime_free_buffer(&record.body);
                mailhdr_free(record.header);
            });
    }
}

// One allocation fails and the later ones succeed: the body is the full
// result or the notice, never null (unless the notice was to be shown anyway
// and its copy is the allocation that fails).
TEST_F(Body, OneFailedAllocationGivesTheNotice) {
    for (const Message &m : kMessages) {
        // A k beyond the number of allocations the decoder makes does no harm: nothing fails and
        // the full result is expected.
        for (long k = 0; k < 50; ++k) {
            mailhdr *header = header_from_lines(m.header);
            mime_message record{};
            record.header = header;
            record.body = slab_dstrdup(m.body.c_str(), "test", __LINE__);
            // Set after the header and the body copy exist, so that the failure hits the decoder
            // and not the preparation. It is switched off with -1 before anything is checked.
            slab_test_fail_one(k);
            mime_decode_body(&record, m.allow_html, "");
            slab_test_fail_one(-1);
            // Null only when the failing allocation was the notice's own copy.
            if (m.expected != kNotice) {
                EXPECT_NE(record.body, nullptr) << m.body << ", k = " << k;
            }
            // Null is treated as the notice here, because the check above has already dealt with
            // the messages for which it is not allowed.
            std::string got = record.body ? record.body : kNotice;
            EXPECT_TRUE(got == m.expected || got == kNotice)
                << m.body << ", k = " << k << ": " << got;
            mime_free_buffer(&record.body);
            mailhdr_free(header);
            // Checked for each k after both releases, so a leak is reported with the message and
            // the allocation that caused it.
            EXPECT_EQ(slab_test_live_blocks(), live_at_start) << m.body << ", k = " << k;
        }
    }
}

} // namespace
