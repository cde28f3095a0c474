// One stored message through the library: its header lines parsed
// (header_lines.h), encoded words decoded, the match rules applied, the
// message date computed, the header written back when the output needs it,
// and the body copied (body_copy.h) and made displayable.  Of the body, only
// a multipart body is decoded when the output needs no body text (its walk
// sets the attachment mark).
#include "message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>
#include <utility>

#include "body_copy.h"
#include "header_lines.h"
#include "mbox_rules.h"
#include "mime.h"
#include "part_listing.h"
#include "safe_text.h"
#include "selection.h"

namespace tool {
namespace {

struct HeaderFree {
    void operator()(mailhdr *header) const noexcept { mailhdr_free(header); }
};
using HeaderPtr = std::unique_ptr<mailhdr, HeaderFree>;

bool starts_with_nocase(const std::string &text, const char *prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Catalogue numbers of the fields the command reads, looked up once.
struct FieldNumbers {
    FieldNumbers() {
        for (size_t field = 0; field < kShownFields; ++field)
            shown[field] = mailhdr_getfldnumber(std::string(kShownFieldNames[field]).c_str());
    }
    int shown[kShownFields];
    int content_type = mailhdr_getfldnumber("Content-Type");
    int transfer_encoding = mailhdr_getfldnumber("Content-Transfer-Encoding");
};

const FieldNumbers &fields() {
    static const FieldNumbers numbers;
    return numbers;
}

// Every occurrence of a field, each value's lines joined as the library
// stores them (as stringlist_join with no separator would), occurrences
// separated by ", ".
std::optional<std::string> field_text(mailhdr *header, int number) {
    mailhdr_fld *entry = mailhdr_get(header, number);
    if (!entry) return std::nullopt;
    std::string text;
    for (; entry; entry = entry->next) {
        if (!text.empty()) text += ", ";
        for (const stringlist *line = entry->lines; line; line = line->next)
            if (line->text) text += line->text;
    }
    return text;
}

// The header as mailhdr_cbuf_write writes it, collected from the FILE that
// the counted output buffer writes to when it is closed.
bool written_header(mailhdr *header, std::string &out) {
    char *collected = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&collected, &length);
    if (!stream) return false;
    cbuf *buffer = cbuf_alloc(0, stream, -1, -1, 8192, 0);
    int result = buffer ? mailhdr_cbuf_write(header, buffer) : -1;
    if (buffer) {
        cbuf_close(buffer);
        cbuf_free(buffer);
    }
    bool ok = std::fclose(stream) == 0 && result >= 0;
    if (ok) out.assign(collected, length);
    std::free(collected);
    return ok;
}

// Why the library left a body as it is, in the command's words: its reason,
// and for a body that is not multipart the transfer encoding as the header
// states it.
std::string raw_reason(mailhdr *header, const mime_body_outcome &outcome) {
    if (outcome.reason == MIME_REASON_NO_CONTENT_TYPE)
        return "the message has no Content-Type field";
    if (outcome.part != 0) return "a part's transfer encoding is none the library knows";
    std::optional<std::string> encoding = field_text(header, fields().transfer_encoding);
    return "the transfer encoding \"" + encoding.value_or(std::string()) +
           "\" is none the library knows";
}

// The shown part of a body that the library left as it is.
void show_raw(const char *text, size_t length, std::string reason, ShownMessage &shown) {
    size_t kept = whole_characters(text, length, kRawBodyShown);
    shown.raw = true;
    shown.raw_reason = std::move(reason);
    shown.raw_size = length;
    shown.raw_left_out = length - kept;
    shown.body.assign(text, kept);
}

// What the library told of its decoding, as the part listing shows it.
DeviceChoice device_choice(const mime_body_outcome &outcome) {
    DeviceChoice choice;
    choice.result = outcome.result == MIME_BODY_DECODED     ? DeviceChoice::Result::Decoded
                    : outcome.result == MIME_BODY_UNCHANGED ? DeviceChoice::Result::Unchanged
                                                            : DeviceChoice::Result::Notice;
    if (outcome.reason != MIME_REASON_NONE) {
        choice.why = mime_body_reason_text(outcome.reason);
        if (outcome.detail[0] != '\0') choice.why += " \"" + std::string(outcome.detail) + "\"";
    }
    choice.walk_part = outcome.part;
    // The chosen text begins with the line end that closes its part's
    // header: its content, two bytes on, in the body block.
    choice.content_start = outcome.part == 0 ? 0 : outcome.offset + 2;
    choice.type = outcome.kind == MIME_TEXT_PLAIN  ? "text/plain"
                  : outcome.kind == MIME_TEXT_HTML ? "text/html"
                                                   : "";
    if (outcome.kind != 0)
        choice.encoding = outcome.encoding == MIME_ENC_BASE64 ? "base64"
                          : outcome.encoding == MIME_ENC_QP   ? "quoted-printable"
                          : outcome.encoding == MIME_ENC_PLAIN ? "none"
                                                               : "unknown";
    return choice;
}

// The body through mime_decode_body_outcome; false when it gave no text.
bool decode_body(mailhdr *header, const char *text, size_t size, bool unquote,
                 const DecodeChoices &choices, const OutputNeeds &needs, ShownMessage &shown) {
    size_t block_length = 0;
    char *block = body_block(text, size, unquote, block_length);
    if (!block) return false;
    mime_message record = {};
    record.header = header;
    record.body = block;
    record.attachment = MIME_ATTACH_NONE;
    mime_body_outcome outcome;
    mime_decode_body_outcome(&record, choices.allow_html ? 1 : 0, choices.delimiter.c_str(),
                             &outcome);
    shown.attachments = record.attachment == MIME_ATTACH_FOUND;
    shown.decoded_body = true;
    shown.choice = device_choice(outcome);
    if (!record.body) return false;
    if (!needs.body) { // only the attachment mark is shown
        mime_free_buffer(&record.body);
        return true;
    }
    if (outcome.result == MIME_BODY_UNCHANGED)
        show_raw(record.body, block_length, raw_reason(header, outcome), shown);
    else
        shown.body = record.body;
    mime_free_buffer(&record.body);
    return true;
}

// Whether the body can change the attachment mark: only a multipart walk
// sets it.
bool is_multipart(mailhdr *header) {
    std::optional<std::string> type = field_text(header, fields().content_type);
    return type && starts_with_nocase(*type, "multipart");
}

// Whether the Message-ID field holds the id wanted, with or without its
// angle brackets.
bool has_message_id(mailhdr *header, const std::string &wanted) {
    static const int field = mailhdr_getfldnumber("Message-ID");
    std::optional<std::string> value = field_text(header, field);
    return value && message_id_text(value->c_str()) == wanted;
}

// The parts of the message as a standard reading sees them, with the
// library's choice found among them.  The tree is read from the message
// with its mbox quoting left out, as the library's copy of the body has it.
void view_message_parts(const char *text, size_t size, bool quoted, size_t body_offset,
                        ShownMessage &shown) {
    std::string unquoted;
    if (quoted) {
        unquoted = unquoted_message(text, size);
        text = unquoted.data();
        size = unquoted.size();
    }
    DeviceChoice &choice = shown.choice;
    if (choice.walk_part != 0)
        choice.content_start =
            body_offset + body_offset_of_block(text + body_offset, size - body_offset,
                                               choice.content_start);
    shown.parts = view_parts(text, size, choice);
}

bool matches(mailhdr *header, const std::vector<MatchRule> &rules) {
    for (const MatchRule &rule : rules)
        if (mailhdr_fldname_match(header, rule.field.c_str(), rule.pattern.c_str()) == 0)
            return false;
    return true;
}

} // namespace

std::string decode_message(const char *text, size_t size, bool mbox_quoted,
                           const DecodeChoices &choices, const OutputNeeds &needs,
                           ShownMessage &shown) {
    HeaderPtr header(mailhdr_alloc());
    if (!header) return "out of memory";
    bool out_of_memory = false;
    // Writing or stamping the header, or finding a message by its id, needs
    // all of it; matching, the fields matched.
    bool whole = needs.header || choices.stamp || !choices.message_id.empty();
    size_t body_offset = parse_header(text, size, mbox_quoted, whole, needs, choices.rules,
                                      header.get(), out_of_memory);
    if (out_of_memory) return "out of memory while parsing the header";

    if (!choices.message_id.empty() && !has_message_id(header.get(), choices.message_id)) {
        shown.matched = false;
        return std::string();
    }
    mailhdr_mimedecode(header.get());
    shown.matched = matches(header.get(), choices.rules);
    if (!shown.matched) return std::string();
    mailhdr_compute_date(header.get());
    shown.message_time = header->message_time;
    for (size_t field = 0; field < kShownFields; ++field)
        if (needs.fields[field])
            shown.fields[field] = field_text(header.get(), fields().shown[field]);

    if (choices.stamp &&
        mailhdr_add_rectime(header.get(), static_cast<int32_t>(std::time(nullptr))) != 0)
        return "cannot add the receive time";
    if (needs.header && !written_header(header.get(), shown.header_text))
        return "cannot write the header";

    if (!needs.body && !needs.parts && !is_multipart(header.get())) return std::string();
    if (!decode_body(header.get(), text + body_offset, size - body_offset, mbox_quoted, choices,
                     needs, shown))
        return "the body could not be decoded";
    if (needs.parts) view_message_parts(text, size, mbox_quoted, body_offset, shown);
    return std::string();
}

void format_date(ShownMessage &shown) {
    shown.date = time_to_german_datetime(shown.message_time);
}

} // namespace tool
