#include "header_lines.h"

#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>

#include "line_scan.h"
#include "mbox_rules.h"

namespace tool {
namespace {

bool starts_with(const char *text, size_t size, const char *prefix) {
    size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(text, prefix, length) == 0;
}

// Where the bytes that may make a field name (visible ASCII but ":") that
// begin line[0..size) end, sixteen at a time while there are as many.
size_t name_bytes_end(const char *line, size_t size) {
    size_t i = 0;
#ifdef __SSE2__
    for (; size - i >= 16; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + i));
        unsigned name = printable_mask(bytes) & ~(byte_mask(bytes, ' ') | byte_mask(bytes, ':'));
        if (name != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~name));
    }
#endif
    auto is_name_byte = [](char c) { return c > ' ' && c < 0x7F && c != ':'; };
    while (i < size && is_name_byte(line[i])) ++i;
    return i;
}

// The length of the name of a field line (the bytes before its colon): a
// name of visible ASCII bytes other than ":", blanks or tabs allowed before
// the colon as the library allows them.  0 when the line is no field line.
size_t field_name_length(const char *line, size_t size) {
    size_t i = name_bytes_end(line, size);
    if (i == 0) return 0;
    while (i < size && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < size && line[i] == ':' ? i : 0;
}

// Most names are told apart by their length and first letter, without a call.
bool is_named(const char *name, size_t length, std::string_view field) {
    return field.size() == length && (name[0] | 0x20) == (field[0] | 0x20) &&
           strncasecmp(field.data(), name, length) == 0;
}

// The fields that the message date and the body's decoding are made of,
// whatever the output: Date and the first Received field give the date,
// Content-Type and Content-Transfer-Encoding decode the body.  Names compare
// as the library's field catalogue compares them.
constexpr std::string_view kDecodedFields[] = {"Date", "Content-Type", "Content-Transfer-Encoding"};
constexpr std::string_view kReceived = "Received";

// Which field lines reach the parser.
class FieldFilter {
  public:
    FieldFilter(bool whole, const OutputNeeds &needs, const std::vector<MatchRule> &rules)
        : whole_(whole), needs_(needs), rules_(rules) {}

    // Whether the field line whose name is name[0..length) is parsed.
    bool passes(const char *name, size_t length) {
        if (whole_) return true;
        for (const MatchRule &rule : rules_)
            if (is_named(name, length, rule.field)) return true;
        // Only the first Received field gives the date; each is an entry
        // of its own.
        if (is_named(name, length, kReceived)) return !std::exchange(received_, true);
        for (std::string_view decoded : kDecodedFields)
            if (is_named(name, length, decoded)) return true;
        for (size_t field = 0; field < kShownFields; ++field)
            if (needs_.fields[field] && is_named(name, length, kShownFieldNames[field]))
                return true;
        return false;
    }

  private:
    bool whole_;
    const OutputNeeds &needs_;
    const std::vector<MatchRule> &rules_;
    bool received_ = false;
};

// The length of the empty line (LF, CR LF, or a CR that ends the text) at
// the start of text[0..size), or 0 when the line there is not empty.
size_t empty_line_length(const char *text, size_t size) {
    if (text[0] == '\n') return 1;
    if (text[0] != '\r') return 0;
    if (size == 1) return 1;
    return text[1] == '\n' ? 2 : 0;
}

// Passes one header line text[start..end) to the parser, copied into line
// (the parser writes into its line for a moment; the text is only read).
int parse_line(mailhdr *header, const char *text, size_t start, size_t end, std::string &line) {
    line.assign(text + start, end - start);
    return mailhdr_parseline(header, &line[0]);
}

} // namespace

size_t parse_header(const char *text, size_t size, bool unquote, bool whole,
                    const OutputNeeds &needs, const std::vector<MatchRule> &rules,
                    mailhdr *header, bool &out_of_memory) {
    FieldFilter filter(whole, needs, rules);
    size_t pos = 0, fields = 0;
    // Where the lines after an envelope line begin: a text with no header
    // field is all body from there.
    size_t first_line = 0;
    bool passed = false; // the last field line was parsed, and so are its continuations
    std::string line;
    out_of_memory = false;
    while (pos < size) {
        // The kind of line is told by its first bytes, before its end is
        // looked for: a text that is no header is not read through.
        size_t empty = empty_line_length(text + pos, size - pos);
        if (empty > 0) return fields == 0 && pos != first_line ? first_line : pos + empty;
        bool envelope = pos == 0 && starts_with(text, size, kEnvelopeFrom); // an mbox envelope
        bool continuation = text[pos] == ' ' || text[pos] == '\t';
        size_t start = pos + (pos > 0 ? quote_to_skip(text + pos, size - pos, unquote) : 0);
        size_t name = envelope || continuation ? 0 : field_name_length(text + start, size - start);
        if (!envelope && !continuation && name == 0) return fields == 0 ? first_line : pos;
        size_t end = scan_line(text, pos, size).end;
        size_t next = end < size ? end + 1 : size;
        if (end > pos && text[end - 1] == '\r') --end;
        if (name > 0) passed = filter.passes(text + start, name);
        // A continuation line before any field is refused by the parser;
        // it is left out here so that no parse error text is written.  A
        // field line left out counts as one the parser took.
        if (name > 0 && !passed) {
            ++fields;
        } else if (!envelope && !(continuation && fields == 0) && passed) {
            int result = parse_line(header, text, start, end, line);
            if (result == 0) ++fields;
            if (result == -3) out_of_memory = true;
        }
        pos = next;
        if (envelope) first_line = pos;
    }
    return fields == 0 ? first_line : size;
}

} // namespace tool
