#include "output.h"

#include <cstdio>
#include <cstdlib>

#include <sys/ioctl.h>
#include <unistd.h>

namespace tool {
namespace {

constexpr const char *kReplacement = "\xEF\xBF\xBD"; // U+FFFD
// Columns of the list line before sender and subject: "NNNNN " number,
// a 20-column date and a blank, the attachment mark and a blank.
constexpr unsigned kNumberColumns = 5;
constexpr unsigned kDateColumns = 20;
constexpr unsigned kFixedColumns = kNumberColumns + 1 + kDateColumns + 1 + 1 + 1;
// Narrowest list line laid out; narrower terminals get longer lines.
constexpr unsigned kMinColumns = 40;

// Length of the valid UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when none starts there.
size_t utf8_sequence(const std::string &text, size_t i, uint32_t &code) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
    code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Terminal columns of a code point: 0 for combining marks, 2 for the wide
// East Asian ranges and emoji, 1 otherwise.
unsigned code_columns(uint32_t code) {
    struct Range {
        uint32_t first, last;
        unsigned columns;
    };
    static constexpr Range kRanges[] = {
        {0x0300, 0x036F, 0},   {0x200B, 0x200F, 0}, {0xFE00, 0xFE0F, 0},   {0x1100, 0x115F, 2},
        {0x2E80, 0xA4CF, 2},   {0xAC00, 0xD7A3, 2}, {0xF900, 0xFAFF, 2},   {0xFE30, 0xFE4F, 2},
        {0xFF00, 0xFF60, 2},   {0xFFE0, 0xFFE6, 2}, {0x1F300, 0x1F64F, 2}, {0x1F900, 0x1F9FF, 2},
        {0x20000, 0x3FFFD, 2},
    };
    for (const Range &range : kRanges)
        if (code >= range.first && code <= range.last) return range.columns;
    return 1;
}

// The text cut to at most columns terminal columns ("…" marks a cut), padded
// with blanks to exactly columns when pad is set.  Invalid bytes count as
// one column each (they are shown as U+FFFD by terminals).
std::string fit(const std::string &text, unsigned columns, bool pad) {
    std::string out;
    unsigned used = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        size_t length = utf8_sequence(text, i, code);
        unsigned width = length ? code_columns(code) : 1;
        if (used + width > columns ||
            (used + width == columns && i + (length ? length : 1) < text.size())) {
            if (used < columns) {
                out += "\xE2\x80\xA6"; // …
                ++used;
            }
            break;
        }
        out.append(text, i, length ? length : 1);
        used += width;
        i += length ? length : 1;
    }
    if (pad) out.append(columns - used, ' ');
    return out;
}

void append_caret(std::string &out, unsigned char byte) {
    out += '^';
    out += byte == 0x7F ? '?' : static_cast<char>(byte + 0x40);
}

std::string field_or_empty(const std::optional<std::string> &field) {
    return field ? *field : "";
}

void append_field(std::string &out, const char *label, const std::optional<std::string> &value,
                  const OutputStyle &style) {
    if (!value) return;
    out += label;
    out += style.terminal ? visible_text(*value, false) : *value;
    out += '\n';
}

std::string title_line(const StoredMessage &stored) {
    std::string title = "==> " + stored.source;
    if (stored.in_mailbox) title += " #" + std::to_string(stored.number);
    return title + " <==\n";
}

// Appends "key":value pairs to a JSON object under construction.
class JsonObject {
  public:
    void text(const char *key, const std::string &value) { field(key) += json_string(value); }
    void text(const char *key, const std::optional<std::string> &value) {
        if (value)
            text(key, *value);
        else
            field(key) += "null";
    }
    void number(const char *key, uint64_t value) { field(key) += std::to_string(value); }
    void boolean(const char *key, bool value) { field(key) += value ? "true" : "false"; }
    std::string line() const { return out_ + "}\n"; }

  private:
    std::string &field(const char *key) {
        out_ += out_.size() > 1 ? "," : "";
        out_ += json_string(key);
        out_ += ':';
        return out_;
    }
    std::string out_ = "{";
};

void append_json_escape(std::string &out, unsigned char byte) {
    switch (byte) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte); // 6 bytes + NUL
        out += escape;
    }
    }
}

} // namespace

unsigned output_columns() {
    winsize size = {};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char *columns = std::getenv("COLUMNS")) {
        long value = std::strtol(columns, nullptr, 10);
        if (value > 0 && value < 10000) return static_cast<unsigned>(value);
    }
    return 80;
}

std::string visible_text(const std::string &text, bool keep_lines) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        bool line_byte = byte == '\t' || byte == '\n' || byte == '\r';
        // A CR of its own would send the cursor back over the line shown.
        bool lone_cr = byte == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        if (line_byte && keep_lines && !lone_cr)
            out += static_cast<char>(byte);
        else if (line_byte)
            out += ' ';
        else if (byte < 0x20 || byte == 0x7F)
            append_caret(out, byte);
        else if (byte == 0xC2 && i + 1 < text.size() &&
                 static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += kReplacement; // a C1 control such as U+009B, the one-byte CSI
            ++i;
        } else
            out += static_cast<char>(byte);
    }
    return out;
}

std::string display_text(const StoredMessage &stored, const ShownMessage &shown, bool title,
                         const OutputStyle &style) {
    std::string out = title ? title_line(stored) : "";
    append_field(out, "From: ", shown.from, style);
    append_field(out, "To: ", shown.to, style);
    append_field(out, "Cc: ", shown.cc, style);
    append_field(out, "Subject: ", shown.subject, style);
    out += "Date: " + shown.date + "\n";
    out += shown.attachments ? "Attachments: yes\n" : "Attachments: no\n";
    if (!shown.header_text.empty()) {
        out += "\n";
        out += style.terminal ? visible_text(shown.header_text, true) : shown.header_text;
    }
    out += "\n";
    out += style.terminal ? visible_text(shown.body, true) : shown.body;
    if (!shown.body.empty() && shown.body.back() != '\n') out += '\n';
    return out;
}

std::string list_line(const StoredMessage &stored, const ShownMessage &shown,
                      const OutputStyle &style) {
    unsigned columns = style.columns < kMinColumns ? kMinColumns : style.columns;
    unsigned rest = columns - kFixedColumns;
    unsigned sender_columns = rest * 2 / 5;
    std::string number = std::to_string(stored.number);
    if (number.size() < kNumberColumns) number.insert(0, kNumberColumns - number.size(), ' ');
    std::string line = number + " " + fit(shown.date, kDateColumns, true) + " ";
    line += shown.attachments ? "+ " : "  ";
    // Line breaks and control characters never reach a list line.
    line += fit(visible_text(field_or_empty(shown.from), false), sender_columns, true) + " ";
    line +=
        fit(visible_text(field_or_empty(shown.subject), false), rest - sender_columns - 1, false);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

std::string json_line(const StoredMessage &stored, const ShownMessage &shown, bool with_body) {
    JsonObject object;
    object.text("source", stored.source);
    if (stored.in_mailbox) object.number("number", static_cast<uint64_t>(stored.number));
    object.text("from", shown.from);
    object.text("to", shown.to);
    object.text("cc", shown.cc);
    object.text("subject", shown.subject);
    object.text("date", shown.date);
    object.number("message_time", shown.message_time);
    object.boolean("attachments", shown.attachments);
    if (with_body) {
        object.text("body", shown.body);
        if (!shown.header_text.empty()) object.text("header", shown.header_text);
    }
    return object.line();
}

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            out += kReplacement;
            ++i;
        } else if (code < 0x20 || code == '"' || code == '\\') {
            append_json_escape(out, static_cast<unsigned char>(code));
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out + "\"";
}

} // namespace tool
