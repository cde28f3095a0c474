// Splits a stored message into header lines and body and hands both to the
// library in the forms it expects: each physical header line without its line
// end (the library unfolds continuation lines itself), and the body as a
// writable allocator block with CRLF line ends.
#include "message.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "mime.h"

namespace tool {
namespace {

constexpr const char *kModule = "mailview";

struct HeaderFree {
    void operator()(mailhdr *header) const noexcept { mailhdr_free(header); }
};
using HeaderPtr = std::unique_ptr<mailhdr, HeaderFree>;

struct TextFree {
    void operator()(char *text) const noexcept { slab_cbcontext_free(text, kModule, __LINE__); }
};
using TextPtr = std::unique_ptr<char, TextFree>;

// The next physical line from pos: its text without LF or CRLF.  pos moves
// past the line end.  False at the end of the text.
bool next_line(const std::string &text, size_t &pos, std::string &line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > pos && text[end - 1] == '\r') --end;
    line.assign(text, pos, end - pos);
    pos = next;
    return true;
}

bool is_envelope_line(const std::string &line) {
    return line.compare(0, 5, "From ") == 0;
}

// Parses the header lines up to the first empty line.  Returns the offset of
// the body, or npos when the text holds no header field at all.  Lines the
// parser refuses are left out, as the device leaves them out.
size_t parse_header(const std::string &text, mailhdr *header, bool &out_of_memory) {
    size_t pos = 0, fields = 0;
    std::string line;
    bool first = true;
    out_of_memory = false;
    while (next_line(text, pos, line)) {
        if (line.empty()) break;
        if (first && is_envelope_line(line)) { // an mbox envelope line is no field
            first = false;
            continue;
        }
        first = false;
        int result = mailhdr_parseline(header, &line[0]);
        if (result == 0) ++fields;
        if (result == -3) out_of_memory = true;
    }
    return fields == 0 ? std::string::npos : pos;
}

// The body from offset on as a new allocator block, each bare LF turned into
// CR LF; null when memory runs out.
char *body_block(const std::string &text, size_t offset) {
    size_t bare = 0;
    for (size_t i = offset; i < text.size(); ++i)
        if (text[i] == '\n' && (i == offset || text[i - 1] != '\r')) ++bare;
    size_t size = text.size() - offset + bare + 1;
    char *block = static_cast<char *>(slab_dmalloc(size, kModule, __LINE__));
    if (!block) return nullptr;
    size_t out = 0;
    for (size_t i = offset; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == offset || text[i - 1] != '\r')) block[out++] = '\r';
        block[out++] = text[i];
    }
    block[out] = '\0';
    return block;
}

// Every occurrence of a field, each value's lines joined as the library
// stores them, occurrences separated by ", ".
std::optional<std::string> field_text(mailhdr *header, const char *name) {
    mailhdr_fld *entry = mailhdr_get(header, mailhdr_getfldnumber(name));
    if (!entry) return std::nullopt;
    std::string text;
    for (; entry; entry = entry->next) {
        TextPtr joined(stringlist_join(entry->lines, ""));
        if (!joined) continue;
        if (!text.empty()) text += ", ";
        text += joined.get();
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

// The body through mime_decode_body; false when it gave no text.
bool decode_body(mailhdr *header, char *body, const DecodeChoices &choices, ShownMessage &shown) {
    mime_message record = {};
    record.header = header;
    record.body = body;
    record.attachment = MIME_ATTACH_NONE;
    mime_decode_body(&record, choices.allow_html ? 1 : 0, choices.delimiter.c_str());
    shown.attachments = record.attachment == MIME_ATTACH_FOUND;
    if (!record.body) return false;
    shown.body = record.body;
    mime_free_buffer(&record.body);
    return true;
}

} // namespace

std::string decode_message(const std::string &stored, const DecodeChoices &choices,
                           ShownMessage &shown) {
    HeaderPtr header(mailhdr_alloc());
    if (!header) return "out of memory";
    bool out_of_memory = false;
    size_t body_offset = parse_header(stored, header.get(), out_of_memory);
    if (out_of_memory) return "out of memory while parsing the header";
    if (body_offset == std::string::npos) return "no mail header found";

    mailhdr_mimedecode(header.get());
    mailhdr_compute_date(header.get());
    shown.message_time = header->message_time;
    shown.date = time_to_german_datetime(header->message_time);
    shown.from = field_text(header.get(), "From");
    shown.to = field_text(header.get(), "To");
    shown.cc = field_text(header.get(), "Cc");
    shown.subject = field_text(header.get(), "Subject");

    if (choices.stamp &&
        mailhdr_add_rectime(header.get(), static_cast<int32_t>(std::time(nullptr))) != 0)
        return "cannot add the receive time";
    if (choices.write_header && !written_header(header.get(), shown.header_text))
        return "cannot write the header";

    char *body = body_block(stored, body_offset);
    if (!body) return "out of memory while reading the body";
    if (!decode_body(header.get(), body, choices, shown)) return "the body could not be decoded";
    return std::string();
}

} // namespace tool
