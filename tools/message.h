// One mail message through the library: header lines into a header object,
// encoded words decoded, the message date, the body made displayable.
#ifndef MAILVIEW_TOOL_MESSAGE_H
#define MAILVIEW_TOOL_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// One --match rule: the field named must match the pattern.
struct MatchRule {
    std::string field, pattern;
};

// What the command asks of the library for every message, beside what the
// output needs.
struct DecodeChoices {
    bool allow_html = true;
    std::string delimiter; // empty: the header's boundary
    bool stamp = false;    // add the receive time field before writing
    std::vector<MatchRule> rules;
};

// The summary fields the command shows, by the names of the header fields
// they are decoded from.
enum ShownField : size_t { kFrom, kTo, kCc, kSubject, kShownFields };
constexpr std::string_view kShownFieldNames[kShownFields] = {"From", "To", "Cc", "Subject"};

// What the output needs of each message, as output_needs (output.h)
// declares it beside the writers.  The decoder decodes, and the header
// filter lets through to the library, what this asks for.
struct OutputNeeds {
    bool fields[kShownFields] = {}; // the summary fields written
    bool body = false;              // the body text; else only the attachment mark
    bool header = false;            // the header as the library writes it back
};

// A message as the command shows it.  Absent fields stay empty optionals.
struct ShownMessage {
    bool matched = true; // false: a match rule failed, nothing else was decoded
    std::optional<std::string> fields[kShownFields]; // those the output needs
    uint32_t message_time = 0;
    std::string date; // German display text, "Keine Angabe" for no date
    bool attachments = false;
    std::string body;
    std::string header_text; // as written back, when needed
    // A body that the library left as it is is shown cut; raw_reason says
    // why it was left, raw_size is its length and raw_left_out what was cut.
    bool raw = false;
    std::string raw_reason;
    size_t raw_size = 0, raw_left_out = 0;
};

// Longest part of a body left as it is that is shown: as long as the
// longest plain text the library makes.
constexpr size_t kRawBodyShown = 4087;

// Decodes one stored message (LF or CRLF line ends) of size bytes, only
// read.  mbox_quoted: it comes from an mbox file, and its ">From " quoting
// is undone as it is read (one ">" less in front of any run of ">" and
// "From " that begins a line other than the first, the mboxrd way).
// Returns the empty text on success, otherwise the reason why the message
// cannot be shown.  Only what needs asks for is decoded; the display date is
// left for format_date.
std::string decode_message(const char *text, size_t size, bool mbox_quoted,
                           const DecodeChoices &choices, const OutputNeeds &needs,
                           ShownMessage &shown);

// Fills shown.date from shown.message_time.  The library formats dates in
// a ring of buffers of its own, so this is done on one thread at a time.
void format_date(ShownMessage &shown);

} // namespace tool

#endif
