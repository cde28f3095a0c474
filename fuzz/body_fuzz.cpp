// Fuzz target: body decoding.  The input's first line is the Content-Type
// value and its second the Content-Transfer-Encoding value (none when
// empty), each split at vertical tabs into several value lines; its third
// line is the delimiter argument (none when empty); the rest is the body.
// It is decoded with and without HTML allowed and checked against a plain
// pipeline written here: the part chosen (the whole body, or the plain walk of
// the unit tests for a multipart body), the encoding class, the transfer
// decoding by the fuzz targets' own reading, the conversion read from
// iconv, then for HTML the recursive model of the converter and for plain
// text the references, the line clean-up and the cut, and in the end every
// byte outside a well-formed UTF-8 sequence made "*".  Checked besides: the
// header and the caller's slots are untouched, the attachment state is the
// plain walk's, a body left in place is unchanged, and no block is left
// behind.  The run with HTML allowed goes through mime_decode_body_outcome,
// whose outcome must tell the ending seen and, for a chosen text, where the
// plain pipeline found it.
#include <optional>
#include <strings.h>

#include "charset_model.h"
#include "fuzz_support.h"
#include "html/html.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"
#include "support/html_model.h"
#include "support/plain_walk.h"
#include "support/utf8_check.h"
#include "transfer_model.h"

namespace {

const char notice[] = "Diese E-Mail ist nicht anzeigbar.";

enum class Ending { Unchanged, Notice, Text, Unknown };

struct Expected {
    Ending ending = Ending::Unknown;
    std::string text;
    int attachment = MIME_ATTACH_NONE;
    // Where the chosen text lies in the body text, when one was chosen.
    bool chosen = false;
    size_t offset = 0, length = 0;
};

Expected ending(Ending e, int attachment = MIME_ATTACH_NONE) {
    return {e, "", attachment, false, 0, 0};
}

Expected at(Expected e, size_t offset, size_t length) {
    e.chosen = true;
    e.offset = offset;
    e.length = length;
    return e;
}

bool begins_case(const std::string &text, const char *prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

int plain_encoding(const std::string &value) {
    if (begins_case(value, "base64")) return MIME_ENC_BASE64;
    if (begins_case(value, "quoted-printable")) return MIME_ENC_QP;
    for (const char *plain : {"7bit", "8bit", "binary"})
        if (begins_case(value, plain)) return MIME_ENC_PLAIN;
    return MIME_ENC_OTHER;
}

std::string c_text(const std::string &text) {
    return text.substr(0, text.find('\0'));
}

// Character references replaced; a reference to code point 0 ends the text.
std::string plain_references(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char cell[3];
        int consumed = 0;
        if (text[i] == '&' && i + 1 < text.size() &&
            html_read_reference(text.c_str() + i + 1, &consumed, cell) == 0) {
            out += static_cast<char>(cell[0]);
            for (int k = 1; k < 3; ++k)
                if (cell[k]) out += static_cast<char>(cell[k]);
            i += 1 + static_cast<size_t>(consumed);
        } else {
            out += text[i++];
        }
    }
    return c_text(out);
}

// The lines after the first without their leading blanks, tabs and CRs;
// each run of empty lines one empty line; nothing after the last LF but text.
std::string plain_tidy(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(text.substr(start, lf - start));
    lines.push_back(text.substr(start));
    std::string out = lines[0];
    size_t empty_run = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        line.erase(0, line.find_first_not_of(" \t\r"));
        if (line.find_first_not_of(" \t\r") == std::string::npos) line.clear();
        if (line.empty()) {
            ++empty_run;
            continue;
        }
        out += empty_run ? "\n\n" : "\n";
        out += line;
        empty_run = 0;
    }
    if (lines.size() > 1 && empty_run > 0) out += "\n";
    return out;
}

// The chosen text decoded and shown, as the plain pipeline reads it.
Expected plain_show(const std::string &chosen, int encoding, int kind, int charset, int allow_html,
                    int attachment) {
    if (encoding == MIME_ENC_OTHER) return ending(Ending::Unchanged, attachment);
    std::string decoded = encoding == MIME_ENC_BASE64 ? model::base64(chosen)
                          : encoding == MIME_ENC_QP   ? model::qp(chosen, false)
                                                      : chosen;
    std::string text;
    if (!model::conversion(charset, c_text(decoded), text))
        return ending(Ending::Notice, attachment);
    Expected e{Ending::Text, "", attachment, false, 0, 0};
    if (kind == MIME_TEXT_HTML) {
        if (!allow_html) return ending(Ending::Notice, attachment);
        static char out[HTML_OUTPUT_BLOCK];
        const char *in = text.c_str();
        int pos = 0;
        model::deepest = 0;
        model::convert(out, in, nullptr, nullptr, pos);
        if (model::deepest >= HTML_MAX_OPEN_ELEMENTS) return ending(Ending::Unknown);
        std::string shown(out, static_cast<size_t>(pos));
        e.text = c_text(shown.substr(0, reference::whole_prefix(shown, shown.size())));
    } else {
        e.text = plain_tidy(plain_references(text));
        if (e.text.size() > 4087) e.text.resize(reference::whole_prefix(e.text, 4087));
    }
    e.text = reference::made_valid(e.text);
    return e;
}

Expected plain_multipart(const std::string &content_type, const std::string &delimiter_argument,
                         const std::string &body, int allow_html) {
    char delimiter[MIME_DELIMITER_SIZE] = {};
    if (!delimiter_argument.empty())
        std::strncpy(delimiter, delimiter_argument.c_str(), MIME_DELIMITER_SIZE - 1);
    else if (mime_get_boundary(content_type.c_str(), delimiter, MIME_DELIMITER_SIZE) != 0)
        return ending(Ending::Notice);
    std::string text = body;
    char *start = nullptr;
    int length = 0, encoding = 0, kind = 0, charset = 0, state = MIME_ATTACH_NONE;
    // The walk's own bound is max(4096, 4 * (size + 1)) passes; the plain walk
    // stops at 4096, which keeps a hostile body's cost here in bounds.
    const long bound = 4096;
    reference::PlainWalk walk{&start, &length, &encoding, &kind, &charset, bound};
    walk.run(text.data(), delimiter, mime_is_mixed_or_related(content_type.c_str() + 9), &state);
    if (walk.passes > bound) return ending(Ending::Unknown);
    if (!start || charset == 0) return ending(Ending::Notice, state);
    auto offset = static_cast<size_t>(start - text.data());
    std::string chosen =
        length ? body.substr(offset, static_cast<size_t>(length)) : c_text(body.substr(offset));
    return at(plain_show(chosen, encoding, kind, charset, allow_html, state), offset,
              chosen.size());
}

Expected plain_pipeline(const std::vector<std::string> &type_lines,
                        const std::vector<std::string> &encoding_lines,
                        const std::string &delimiter_argument, const std::string &body,
                        int allow_html) {
    const std::string content_type = fuzz::joined(type_lines);
    if (begins_case(content_type, "multipart"))
        return plain_multipart(content_type, delimiter_argument, body, allow_html);
    std::string copy = content_type;
    int charset = charset_from_content_type(copy.data());
    if (charset == 0) return ending(Ending::Notice);
    int kind = content_type.find("text/plain") != std::string::npos  ? MIME_TEXT_PLAIN
               : content_type.find("text/html") != std::string::npos ? MIME_TEXT_HTML
                                                                     : 0;
    if (kind == 0) return ending(Ending::Notice);
    int encoding =
        encoding_lines.empty() ? MIME_ENC_PLAIN : plain_encoding(fuzz::joined(encoding_lines));
    return at(plain_show(body, encoding, kind, charset, allow_html, MIME_ATTACH_NONE), 0,
              c_text(body).size());
}

// The outcome tells the ending seen, a reason for every ending but a
// decoded one, and where the chosen text lies.
void check_outcome(const mime_body_outcome &told, int result, bool in_place,
                   const std::string &shown, const Expected &expected) {
    FUZZ_CHECK(told.result == result, "outcome's result is not the one returned");
    FUZZ_CHECK((result == MIME_BODY_UNCHANGED) == in_place, "outcome's result: left in place");
    if (result == MIME_BODY_NOTICE) FUZZ_CHECK(shown == notice, "outcome's result: the notice");
    FUZZ_CHECK((told.reason == MIME_REASON_NONE) == (result == MIME_BODY_DECODED),
               "a reason exactly for what was not decoded");
    FUZZ_CHECK(*mime_body_reason_text(told.reason) != '\0' || told.reason == MIME_REASON_NONE,
               "a reason without its phrase");
    FUZZ_CHECK(told.detail[MIME_DETAIL_SIZE - 1] == '\0', "detail not terminated");
    if (expected.ending == Ending::Unknown || !expected.chosen) return;
    FUZZ_CHECK(told.offset == expected.offset && told.length == expected.length,
               "the chosen text lies elsewhere than the plain pipeline found it");
}

void decode(mailhdr *h, const std::string &body, int allow_html, const std::string &delimiter,
            const Expected &expected, bool with_outcome) {
    mime_message record{};
    record.header = h;
    record.body = slab_dstrdup(body.c_str(), "fuzz", __LINE__);
    FUZZ_CHECK(record.body != nullptr, "slab_dstrdup");
    int slot_marks[MIME_MESSAGE_USER_SLOTS];
    for (int i = 0; i < MIME_MESSAGE_USER_SLOTS; ++i) record.user[i] = &slot_marks[i];
    std::vector<fuzz::Entry> before = fuzz::entries_of(h);
    char *old_body = record.body;

    mime_body_outcome told;
    int result = 0;
    if (with_outcome)
        result = mime_decode_body_outcome(&record, allow_html, delimiter.c_str(), &told);
    else
        mime_decode_body(&record, allow_html, delimiter.c_str());
    FUZZ_CHECK(record.header == h, "record's header replaced");
    FUZZ_CHECK(fuzz::entries_of(h) == before, "mime_decode_body changed the header");
    for (int i = 0; i < MIME_MESSAGE_USER_SLOTS; ++i)
        FUZZ_CHECK(record.user[i] == &slot_marks[i], "caller's slot touched");
    FUZZ_CHECK(record.body != nullptr, "body null without a memory limit");
    const bool in_place = record.body == old_body;
    if (in_place) FUZZ_CHECK(body == record.body, "a body left in place was changed");
    const std::string shown = record.body;
    mime_free_buffer(&record.body);
    FUZZ_CHECK(record.body == nullptr, "mime_free_buffer left the pointer");
    if (with_outcome) check_outcome(told, result, in_place, shown, expected);

    if (expected.ending == Ending::Unknown) {
        FUZZ_CHECK(in_place || shown == notice || reference::is_utf8(shown), "shown text");
        return;
    }
    FUZZ_CHECK(record.attachment == expected.attachment, "attachment state");
    switch (expected.ending) {
    case Ending::Unchanged:
        FUZZ_CHECK(in_place, "a body to leave as it is was replaced");
        break;
    case Ending::Notice:
        FUZZ_CHECK(!in_place && shown == notice, "the notice expected");
        break;
    default:
        FUZZ_CHECK(!in_place, "a body to decode was left in place");
        FUZZ_CHECK(shown == expected.text, "shown text differs from the plain pipeline");
        FUZZ_CHECK(shown.size() <= (allow_html ? 4089u : 4087u), "decoded body too long");
        break;
    }
}

std::vector<std::string> value_lines(const std::string &field) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t tab; (tab = field.find('\v', start)) != std::string::npos; start = tab + 1)
        lines.push_back(field.substr(start, tab - start));
    lines.push_back(field.substr(start));
    return lines;
}

void set_lines(mailhdr *h, unsigned number, const std::vector<std::string> &lines) {
    stringlist *list = nullptr;
    for (const std::string &line : lines)
        FUZZ_CHECK(stringlist_append_string(&list, line.c_str()) >= 0, "stringlist_append_string");
    FUZZ_CHECK(mailhdr_set_value(h, number, list) == 0, "field not stored");
    stringlist_free(&list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::init_once();
    FUZZ_CHECK(std::strcmp(mailview_version(), MAILVIEW_VERSION) == 0, "library version");
    fuzz::LiveBlocks live;
    std::vector<std::string> fields = fuzz::split_fields(data, size, 3);
    const std::vector<std::string> type_lines = value_lines(fields[0]);
    const std::vector<std::string> encoding_lines =
        fields[1].empty() ? std::vector<std::string>{} : value_lines(fields[1]);
    const std::string &delimiter = fields[2], &body = fields[3];
    mailhdr *h = mailhdr_alloc();
    FUZZ_CHECK(h != nullptr, "mailhdr_alloc");
    set_lines(h, FLD_CONTENT_TYPE, type_lines);
    if (!encoding_lines.empty()) set_lines(h, FLD_CONTENT_TRANSFER_ENCODING, encoding_lines);
    for (int allow_html = 1; allow_html >= 0; --allow_html)
        decode(h, body, allow_html, delimiter,
               plain_pipeline(type_lines, encoding_lines, delimiter, body, allow_html),
               allow_html == 1);
    mailhdr_free(h);
    return 0;
}
