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
#include <cstring>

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

// The part chosen for display.
struct Selection {
    char *start = nullptr; // into the record's body text
    int length = 0;        // 0: up to the end of the text
    int encoding = MIME_ENC_PLAIN;
    int kind = 0;
    int charset = 0;
};

// How a step of the decoding ends.
enum class Outcome {
    Decode,    // go on
    Notice,    // show the notice
    Unchanged, // leave the record's body as it is
};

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

Outcome choose_multipart(mime_message *record, char *content_type, const char *given,
                         Selection *chosen) {
    int mixed = mime_is_mixed_or_related(content_type + kMultipartLength);
    char delimiter[MIME_DELIMITER_SIZE];
    if (!read_delimiter(content_type, given, delimiter)) return Outcome::Notice;
    mime_walk_parts(&chosen->start, record->body, delimiter, &chosen->length, &chosen->encoding,
                    mixed, &chosen->kind, &chosen->charset, &record->attachment);
    return chosen->start && chosen->charset != 0 ? Outcome::Decode : Outcome::Notice;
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
    chosen->charset = charset_from_content_type(content_type);
    if (chosen->charset == 0) return Outcome::Notice;
    if (std::strstr(content_type, "text/plain"))
        chosen->kind = MIME_TEXT_PLAIN;
    else if (std::strstr(content_type, "text/html"))
        chosen->kind = MIME_TEXT_HTML;
    else
        return Outcome::Notice;
    chosen->encoding = header_encoding(record->header);
    chosen->start = record->body;
    return chosen->start ? Outcome::Decode : Outcome::Notice;
}

// Decodes the chosen text as far as the text shown needs: a plain text
// tidied and cut, an HTML text reduced to plain text, or the notice when
// HTML is not allowed.  A chosen part that ends before the end of the body
// is ended by a NUL for the time of the decoding.
Outcome decode_chosen(const Selection &chosen, int allow_html, char **result) {
    mv::NulGuard part_end(chosen.length ? chosen.start + chosen.length : nullptr);
    if (chosen.encoding == MIME_ENC_OTHER) return Outcome::Unchanged;
    if (chosen.kind == MIME_TEXT_HTML && !allow_html) return Outcome::Notice;
    int made = chosen.kind == MIME_TEXT_PLAIN
                   ? plain_text_shown(chosen.start, chosen.encoding, chosen.charset, result)
                   : html_text_shown(chosen.start, chosen.encoding, chosen.charset, result);
    return made == 0 ? Outcome::Decode : Outcome::Notice;
}

void decode_body(mime_message *record, int allow_html, const char *delimiter) {
    if (!record || !record->header) return;
    stringlist *lines = mailhdr_get_value(record->header, FLD_CONTENT_TYPE);
    if (!lines) return;
    auto content_type = MV_HOLD(char, stringlist_join(lines, ""));
    if (!content_type) {
        put_notice(record);
        return;
    }
    Selection chosen;
    Outcome outcome = mv::begins_with_case(content_type.get(), "multipart")
                          ? choose_multipart(record, content_type.get(), delimiter, &chosen)
                          : choose_whole_body(record, content_type.get(), &chosen);
    char *result = nullptr;
    if (outcome == Outcome::Decode) outcome = decode_chosen(chosen, allow_html, &result);
    if (outcome == Outcome::Notice) {
        put_notice(record);
        return;
    }
    if (outcome == Outcome::Unchanged) return;
    MV_FREE(record->body);
    record->body = result;
    // Only a UTF-8 text is copied unchecked: every other charset converts
    // to well-formed sequences, references and the cut keep them whole.
    if (record->body && chosen.charset == CHARSET_UTF8) utf8_make_valid(record->body);
}

} // namespace

extern "C" {

void mime_decode_body(mime_message *record, int allow_html, const char *delimiter) noexcept {
    decode_body(record, allow_html, delimiter ? delimiter : "");
}

void mime_free_buffer(char **text) noexcept {
    if (!text || !*text) return;
    MV_FREE(*text);
    *text = nullptr;
}

} // extern "C"
