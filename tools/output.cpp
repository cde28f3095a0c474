#include "output.h"

#include <cstdio>
#include <cstdlib>

#include <sys/ioctl.h>
#include <unistd.h>

#include "iso_date.h"
#include "json_text.h"
#include "part_listing.h"
#include "safe_text.h"

namespace tool {
namespace {

constexpr const char kEllipsis[] = "\xE2\x80\xA6";    // …, one column
// Columns of the list line before sender and subject: "NNNNN " number,
// a 20-column date and a blank, the attachment mark and a blank.
constexpr unsigned kNumberColumns = 5;
constexpr unsigned kDateColumns = 20;
constexpr unsigned kFixedColumns = kNumberColumns + 1 + kDateColumns + 1 + 1 + 1;
// Narrowest list line laid out; narrower terminals get longer lines.
constexpr unsigned kMinColumns = 40;

// Appends the text cut to at most columns terminal columns ("…" marks a
// cut), padded with blanks to exactly columns when pad is set.  Invalid
// bytes count as one column each (U+FFFD).
void append_fitted(std::string &out, const std::string &text, unsigned columns, bool pad) {
    unsigned used = 0;
    size_t i = 0; // what is kept is text[0..i)
    bool cut = false;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte;
        size_t invalid = 1, length = 1;
        if (byte >= 0x80) length = utf8_sequence(text.data() + i, text.size() - i, code, &invalid);
        size_t step = length ? length : invalid;
        // Printable ASCII, most of every line, takes one column each.
        unsigned width = byte >= 0x20 && byte < 0x7F ? 1 : length ? code_columns(code) : 1;
        if (used + width > columns || (used + width == columns && i + step < text.size())) {
            cut = true;
            break;
        }
        used += width;
        i += step;
    }
    out.append(text, 0, i);
    if (cut && used < columns) {
        out += kEllipsis;
        ++used;
    }
    if (pad) out.append(columns - used, ' ');
}

// The safe form of as much of a field as can fill columns on a list line:
// a field may be megabytes long.  A byte gives at least one column but for
// combining marks, so a start of this many bytes a column is plenty; a cut
// one ends in "…", which fit keeps or cuts with the rest.
constexpr unsigned kBytesPerColumn = 16;

std::string safe_start(const std::optional<std::string> &field, unsigned columns) {
    if (!field) return std::string();
    size_t limit = size_t(columns) * kBytesPerColumn;
    size_t kept = whole_characters(field->data(), field->size(), limit);
    std::string out;
    append_safe(out, field->data(), kept, TextKind::Field);
    if (kept < field->size()) out += kEllipsis;
    return out;
}

void append_shown(std::string &out, const std::string &text, TextKind kind,
                  const OutputStyle &style) {
    if (style.raw)
        out += text;
    else
        append_safe(out, text.data(), text.size(), kind);
}

void append_field(std::string &out, const char *label, const std::optional<std::string> &value,
                  const OutputStyle &style) {
    if (!value) return;
    out += label;
    append_shown(out, *value, TextKind::Field, style);
    out += '\n';
}

void append_title(std::string &out, const StoredMessage &stored) {
    out += "==> ";
    append_safe(out, stored.source.data(), stored.source.size(), TextKind::Name);
    if (stored.in_mailbox) {
        out += " #";
        out += std::to_string(stored.number);
    }
    out += " <==\n";
}

// The line after a body that the library left as it is.
std::string raw_body_note(const ShownMessage &message) {
    return "[mailview: raw body, " + message.raw_reason + "; " +
           std::to_string(message.raw_left_out) + " of " + std::to_string(message.raw_size) +
           " bytes not shown]";
}

// Appends "key":value pairs to a JSON object under construction at the end
// of out; done() closes it.
class JsonObject {
  public:
    explicit JsonObject(std::string &out) : out_(out) { out_ += '{'; }
    void text(const char *key, const std::string &value) { append_json_string(field(key), value); }
    void text(const char *key, const std::optional<std::string> &value) {
        if (value)
            text(key, *value);
        else
            field(key) += "null";
    }
    void number(const char *key, uint64_t value) { field(key) += std::to_string(value); }
    void boolean(const char *key, bool value) { field(key) += value ? "true" : "false"; }
    void null(const char *key) { field(key) += "null"; }
    void done() { out_ += "}\n"; }

  private:
    std::string &field(const char *key) {
        if (!first_) out_ += ',';
        first_ = false;
        append_json_string(out_, key);
        out_ += ':';
        return out_;
    }
    std::string &out_;
    bool first_ = true;
};

// The message as text: the summary fields, the header when kept, the body.
void append_display_text(std::string &out, const StoredMessage &stored, const ShownMessage &message,
                         bool title, const OutputStyle &style) {
    // The body is most of the text: capacity for it and the lines around it at
    // once, not grown copy by copy.
    out.reserve(out.size() + message.body.size() + message.header_text.size() + 512);
    if (title) append_title(out, stored);
    append_field(out, "From: ", message.fields[kFrom], style);
    append_field(out, "To: ", message.fields[kTo], style);
    append_field(out, "Cc: ", message.fields[kCc], style);
    append_field(out, "Subject: ", message.fields[kSubject], style);
    out += "Date: ";
    out += message.date;
    out += '\n';
    out += message.attachments ? "Attachments: yes\n" : "Attachments: no\n";
    if (!message.header_text.empty()) {
        out += "\n";
        append_shown(out, message.header_text, TextKind::Lines, style);
    }
    out += "\n";
    append_shown(out, message.body, TextKind::Lines, style);
    if (out.back() != '\n') out += '\n';
    if (message.raw) out += raw_body_note(message) + "\n";
}

// One line of --list, cut and padded to the style's columns, with LF.
void append_list_line(std::string &out, const StoredMessage &stored, const ShownMessage &message,
                      const OutputStyle &style) {
    unsigned columns = style.columns < kMinColumns ? kMinColumns : style.columns;
    unsigned rest = columns - kFixedColumns;
    unsigned sender_columns = rest * 2 / 5;
    size_t begin = out.size();
    std::string number = std::to_string(stored.number);
    if (number.size() < kNumberColumns) out.append(kNumberColumns - number.size(), ' ');
    out += number;
    out += ' ';
    append_fitted(out, message.date, kDateColumns, true);
    out += message.attachments ? " + " : "   ";
    // Line breaks and control characters never reach a list line.
    unsigned subject_columns = rest - sender_columns - 1;
    append_fitted(out, safe_start(message.fields[kFrom], sender_columns), sender_columns, true);
    out += ' ';
    append_fitted(out, safe_start(message.fields[kSubject], subject_columns), subject_columns,
                  false);
    while (out.size() > begin && out.back() == ' ') out.pop_back();
    out += '\n';
}

// The message as one JSON object on one line, with LF.  with_body: the body
// (and the header, when kept) are included, as for showing a message;
// with_parts: its parts too.
void append_json_line(std::string &out, const StoredMessage &stored, const ShownMessage &message,
                      bool with_body, bool with_parts) {
    JsonObject object(out);
    object.text("source", stored.source);
    object.number("number", static_cast<uint64_t>(stored.number));
    object.text("from", message.fields[kFrom]);
    object.text("to", message.fields[kTo]);
    object.text("cc", message.fields[kCc]);
    object.text("subject", message.fields[kSubject]);
    object.text("date", message.date);
    object.text("date_iso", iso_date(message.message_time));
    object.number("message_time", message.message_time);
    object.boolean("attachments", message.attachments);
    if (with_body) {
        object.text("body", message.body);
        if (message.raw) object.text("body_note", raw_body_note(message));
        if (!message.header_text.empty()) object.text("header", message.header_text);
        // The members of the parts follow the first ones, after commas.
        if (message.decoded_body)
            append_outcome_json(out, message.choice, with_parts ? &message.parts : nullptr);
        else
            object.null("outcome");
    }
    if (with_parts) append_parts_json(out, message.parts);
    object.done();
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

OutputNeeds output_needs(OutputForm form, bool header) {
    OutputNeeds needs;
    bool list = form == OutputForm::List;
    needs.fields[kFrom] = needs.fields[kSubject] = true;
    // A list line shows neither To nor Cc; a JSON line does.
    needs.fields[kTo] = needs.fields[kCc] = !list;
    needs.body = form == OutputForm::Display || form == OutputForm::Json ||
                 form == OutputForm::JsonParts;
    needs.parts = form == OutputForm::Parts || form == OutputForm::JsonParts;
    needs.header = header;
    return needs;
}

void append_message(std::string &out, const StoredMessage &stored, const ShownMessage &shown,
                    bool title, const OutputStyle &style) {
    switch (style.form) {
    case OutputForm::Display:
        return append_display_text(out, stored, shown, title, style);
    case OutputForm::List:
        return append_list_line(out, stored, shown, style);
    case OutputForm::Json:
    case OutputForm::JsonList:
    case OutputForm::JsonParts:
        return append_json_line(out, stored, shown, style.form != OutputForm::JsonList,
                                style.form == OutputForm::JsonParts);
    case OutputForm::Parts:
        if (title) append_title(out, stored);
        return append_parts_text(out, shown.parts, shown.choice);
    }
}

} // namespace tool
