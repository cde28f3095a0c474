// Body decoding: the raw body of a message record becomes the UTF-8 text the
// device shows, or the notice "Diese E-Mail ist nicht anzeigbar.".
//
// Malformed input, as this decoder treats it:
// - No Content-Type field: the body is left as it is.
// - A body that is not multipart needs a known charset and "text/plain" or
//   "text/html" (exact bytes) in its Content-Type, else the notice.
// - A multipart body shows its first displayable part (see the walk), else
//   the notice; a quoted boundary that is not closed gives the notice.
// - A transfer encoding other than base64, quoted-printable, 7bit, 8bit and
//   binary leaves the body exactly as it is.
// - Malformed transfer encodings are decoded leniently; bytes of a charset
//   that cannot be converted give the notice.
// - A plain text gets its character references replaced and its empty lines
//   folded, and is cut to 4087 bytes without leaving an incomplete UTF-8
//   sequence at its end.  An HTML text is reduced to plain text.
// - A decoded text is valid UTF-8: every byte that belongs to no well-formed
//   sequence (a UTF-8 body copies its bytes unchecked) becomes "*".
// - Exhausted memory gives the notice; the body is null only when even the
//   notice cannot be copied.
#define MV_MODULE "mime"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "common/ctype.h"
#include "common/slab.h"
#include "html/html.h"
#include "message/html_body.h"
#include "message/plain_text.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"

namespace {

constexpr char kNotice[] = "Diese E-Mail ist nicht anzeigbar.";
constexpr size_t kMultipartLength = mv::literal_length("multipart");

static_assert(HTML_OUTPUT_LIMIT + 2 == MIME_HTML_TEXT_LIMIT, "a character begun at the limit");

// The phrase of each reason, in reason order.
constexpr const char *kReasonTexts[] = {
    "",                            // MIME_REASON_NONE
    "no message header",           // MIME_REASON_NO_HEADER
    "no Content-Type field",       // MIME_REASON_NO_CONTENT_TYPE
    "unknown transfer encoding",   // MIME_REASON_UNKNOWN_ENCODING
    "no charset parameter",        // MIME_REASON_NO_CHARSET
    "unknown charset",             // MIME_REASON_UNKNOWN_CHARSET
    "charset not converted",       // MIME_REASON_CHARSET_NOT_CONVERTED
    "not text/plain or text/html", // MIME_REASON_NOT_TEXT
    "HTML not allowed",            // MIME_REASON_HTML_REFUSED
    "no displayable part",         // MIME_REASON_NO_DISPLAYABLE_PART
    "unclosed quoted boundary",    // MIME_REASON_UNCLOSED_BOUNDARY
    "no body text",                // MIME_REASON_NO_BODY
    "out of memory",               // MIME_REASON_OUT_OF_MEMORY
};
static_assert(sizeof kReasonTexts / sizeof kReasonTexts[0] == MIME_REASON_OUT_OF_MEMORY + 1,
              "one phrase for each reason, in reason order");

// The part chosen for display.
struct Selection {
    char *start = nullptr; // into the record's body text
    int length = 0;        // 0: up to the end of the text
    int encoding = MIME_ENC_PLAIN;
    int kind = 0;
    int charset = 0;
    size_t part = 0; // the walk's ordinal; 0 for a body that is not multipart
    // The Content-Type that the charset was read from, and the transfer
    // encoding value of a part (null for a body that is not multipart).
    const char *content_type = nullptr;
    const char *encoding_value = nullptr;
};

// How a step of the decoding ends (MIME_BODY_DECODED: go on), and why.
struct Outcome {
    int result;
    int reason;
};
constexpr Outcome kGoOn{MIME_BODY_DECODED, MIME_REASON_NONE};
constexpr Outcome notice(int reason) {
    return {MIME_BODY_NOTICE, reason};
}
constexpr Outcome unchanged(int reason) {
    return {MIME_BODY_UNCHANGED, reason};
}

// A conversion that failed: for want of memory, unless the charset has no
// conversion at all.
Outcome conversion_failure(int charset) {
    return notice(charset_converts(charset) ? MIME_REASON_OUT_OF_MEMORY
                                            : MIME_REASON_CHARSET_NOT_CONVERTED);
}

// Releases the record's body and puts a copy of the notice in its place
// (null when even that copy cannot be had).
void put_notice(mime_message *record) {
    MV_FREE(record->body);
    record->body = MV_STRDUP(kNotice);
}

// The delimiter of a multipart body: the caller's, used as it is, or "--"
// and the Content-Type's boundary.
bool read_delimiter(const char *content_type, const char *given, char *out) {
    std::memset(out, 0, MIME_DELIMITER_SIZE);
    if (*given == '\0') return mime_get_boundary(content_type, out, MIME_DELIMITER_SIZE) == 0;
    // At most MIME_DELIMITER_SIZE - 1 bytes: the last one stays the NUL.
    std::strncpy(out, given, MIME_DELIMITER_SIZE - 1);
    assert(out[MIME_DELIMITER_SIZE - 1] == '\0');
    return true;
}

// Why a Content-Type gives no charset: it names none, or none known.
int missing_charset_reason(const char *content_type) {
    const char *start = nullptr;
    const char *end = nullptr;
    return charset_parameter(content_type, &start, &end) ? MIME_REASON_UNKNOWN_CHARSET
                                                         : MIME_REASON_NO_CHARSET;
}

// A multipart body without a displayable part: the notice is about its
// first text part that lacked a known charset, when there was one.
Outcome no_displayable_part(const mime_part_report &report, Selection *chosen) {
    if (report.refused_ordinal == 0) return notice(MIME_REASON_NO_DISPLAYABLE_PART);
    chosen->part = report.refused_ordinal;
    chosen->kind = report.refused_kind;
    chosen->content_type = report.refused_content_type;
    return notice(missing_charset_reason(report.refused_content_type));
}

Outcome choose_multipart(mime_message *record, char *content_type, const char *given,
                         Selection *chosen) {
    int mixed = mime_is_mixed_or_related(content_type + kMultipartLength);
    char delimiter[MIME_DELIMITER_SIZE];
    if (!read_delimiter(content_type, given, delimiter))
        return notice(MIME_REASON_UNCLOSED_BOUNDARY);
    if (!record->body) return notice(MIME_REASON_NO_BODY); // a walk of no text finds nothing
    mime_part_report report;
    mime_walk_parts_report(record->body, delimiter, mixed, &report, &record->attachment);
    if (!report.start) return no_displayable_part(report, chosen);
    *chosen = {report.start,   report.length,  report.encoding,     report.kind,
               report.charset, report.ordinal, report.content_type, report.encoding_value};
    return kGoOn;
}

// Encoding class of the header's Content-Transfer-Encoding (0 when there is
// none, or when its lines cannot be joined).
int header_encoding(mailhdr *header) {
    stringlist *lines = mailhdr_get_value(header, FLD_CONTENT_TRANSFER_ENCODING);
    if (!lines) return MIME_ENC_PLAIN;
    if (!lines->next) return mime_get_encoding(lines->text);
    auto joined = MV_HOLD(char, stringlist_join(lines, ""));
    return joined ? mime_get_encoding(joined.get()) : MIME_ENC_PLAIN;
}

Outcome choose_whole_body(mime_message *record, char *content_type, Selection *chosen) {
    chosen->content_type = content_type;
    chosen->charset = charset_from_content_type(content_type);
    if (chosen->charset == 0) return notice(missing_charset_reason(content_type));
    if (std::strstr(content_type, "text/plain"))
        chosen->kind = MIME_TEXT_PLAIN;
    else if (std::strstr(content_type, "text/html"))
        chosen->kind = MIME_TEXT_HTML;
    else
        return notice(MIME_REASON_NOT_TEXT);
    chosen->encoding = header_encoding(record->header);
    chosen->start = record->body;
    return chosen->start ? kGoOn : notice(MIME_REASON_NO_BODY);
}

// Decodes the chosen text as far as the text shown needs: a plain text
// tidied and cut, an HTML text reduced to plain text, or the notice when
// HTML is not allowed (a charset without conversion is told first, as for
// a text that is decoded).  A chosen part that ends before the end of the
// body is ended by a NUL for the time of the decoding.
Outcome decode_chosen(const Selection &chosen, int allow_html, char **result) {
    mv::NulGuard part_end(chosen.length ? chosen.start + chosen.length : nullptr);
    if (chosen.encoding == MIME_ENC_OTHER) return unchanged(MIME_REASON_UNKNOWN_ENCODING);
    if (chosen.kind == MIME_TEXT_HTML && !allow_html)
        return notice(charset_converts(chosen.charset) ? MIME_REASON_HTML_REFUSED
                                                       : MIME_REASON_CHARSET_NOT_CONVERTED);
    int made = chosen.kind == MIME_TEXT_PLAIN
                   ? plain_text_shown(chosen.start, chosen.encoding, chosen.charset, result)
                   : html_text_shown(chosen.start, chosen.encoding, chosen.charset, result);
    return made == 0 ? kGoOn : conversion_failure(chosen.charset);
}

// Makes the decoded text the record's body, a UTF-8 text with its malformed
// bytes replaced.
Outcome install(mime_message *record, const Selection &chosen, char *result) {
    MV_FREE(record->body);
    record->body = result;
    // Only a UTF-8 text is copied unchecked: every other charset converts
    // to well-formed sequences, references and the cut keep them whole.
    if (record->body && chosen.charset == CHARSET_UTF8) utf8_make_valid(record->body);
    return kGoOn;
}

// Appends the bytes from text up to end, or with a null end up to its line
// end, to the outcome's detail while it has room.
void append_detail(mime_body_outcome *told, size_t &used, const char *text, const char *end) {
    constexpr size_t kRoom = MIME_DETAIL_SIZE - 1; // the last byte stays the NUL
    for (; used < kRoom && text != end && *text && *text != '\r' && *text != '\n'; ++text)
        told->detail[used++] = *text;
    assert(used < MIME_DETAIL_SIZE && told->detail[kRoom] == '\0');
}

// The text that the reason is about, read while the body text is still the
// caller's.
void tell_detail(int reason, const Selection &chosen, mailhdr *header, mime_body_outcome *told) {
    size_t used = 0;
    if (reason == MIME_REASON_UNKNOWN_ENCODING) {
        if (chosen.encoding_value) {
            append_detail(told, used, chosen.encoding_value, nullptr);
            return;
        }
        for (stringlist *line = mailhdr_get_value(header, FLD_CONTENT_TRANSFER_ENCODING); line;
             line = line->next)
            if (line->text) append_detail(told, used, line->text, nullptr);
    } else if (reason == MIME_REASON_UNKNOWN_CHARSET ||
               reason == MIME_REASON_CHARSET_NOT_CONVERTED) {
        const char *start = nullptr;
        const char *end = nullptr;
        if (charset_parameter(chosen.content_type, &start, &end))
            append_detail(told, used, start, end);
    }
}

// Which text was chosen and where it lies in the body text; its length is
// measured only for a caller who asked.
void tell_choice(const mime_message *record, const Selection &chosen, bool measure,
                 mime_body_outcome *told) {
    told->part = chosen.part;
    told->charset = chosen.charset;
    told->encoding = chosen.encoding;
    told->kind = chosen.kind;
    if (!chosen.start) return;
    told->offset = static_cast<size_t>(chosen.start - record->body);
    if (chosen.length)
        told->length = static_cast<size_t>(chosen.length);
    else if (measure)
        told->length = std::strlen(chosen.start);
}

Outcome choose(mime_message *record, char *content_type, const char *delimiter, Selection *chosen) {
    return mv::begins_with_case(content_type, "multipart")
               ? choose_multipart(record, content_type, delimiter, chosen)
               : choose_whole_body(record, content_type, chosen);
}

// Decodes the record's body and tells in *told which text it chose and where
// (measure: the caller wants the text's length); returns what it did.
Outcome decode_body(mime_message *record, int allow_html, const char *delimiter, bool measure,
                    mime_body_outcome *told) {
    if (!record || !record->header) return unchanged(MIME_REASON_NO_HEADER);
    stringlist *lines = mailhdr_get_value(record->header, FLD_CONTENT_TYPE);
    if (!lines) return unchanged(MIME_REASON_NO_CONTENT_TYPE);
    auto content_type = MV_HOLD(char, stringlist_join(lines, ""));
    if (!content_type) {
        put_notice(record);
        return notice(MIME_REASON_OUT_OF_MEMORY);
    }
    Selection chosen;
    Outcome outcome = choose(record, content_type.get(), delimiter, &chosen);
    tell_choice(record, chosen, measure, told);
    char *result = nullptr;
    if (outcome.result == MIME_BODY_DECODED) outcome = decode_chosen(chosen, allow_html, &result);
    tell_detail(outcome.reason, chosen, record->header, told);
    if (outcome.result == MIME_BODY_DECODED) outcome = install(record, chosen, result);
    if (outcome.result == MIME_BODY_NOTICE) put_notice(record);
    return outcome;
}

} // namespace

extern "C" {

void mime_decode_body(mime_message *record, int allow_html, const char *delimiter) noexcept {
    mime_body_outcome unused{};
    decode_body(record, allow_html, delimiter ? delimiter : "", false, &unused);
}

int mime_decode_body_outcome(mime_message *record, int allow_html, const char *delimiter,
                             mime_body_outcome *outcome) noexcept {
    mime_body_outcome local;
    mime_body_outcome *told = outcome ? outcome : &local;
    std::memset(told, 0, sizeof *told);
    Outcome done =
        decode_body(record, allow_html, delimiter ? delimiter : "", outcome != nullptr, told);
    told->result = done.result;
    told->reason = done.reason;
    return done.result;
}

const char *mime_body_reason_text(int reason) noexcept {
    if (reason < 0 || reason > MIME_REASON_OUT_OF_MEMORY) return "unknown reason";
    return kReasonTexts[reason];
}

void mime_free_buffer(char **text) noexcept {
    if (!text || !*text) return;
    MV_FREE(*text);
    *text = nullptr;
}

} // extern "C"
