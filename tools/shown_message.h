// A message as the command shows it, and what the output needs of it: the
// record that the decoder (message.h) fills and the writers (output.h) read.
#ifndef MAILVIEW_TOOL_SHOWN_MESSAGE_H
#define MAILVIEW_TOOL_SHOWN_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "part_listing.h"

namespace tool {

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
    bool parts = false;             // the parts of the message and the device's choice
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
    // What the library did with the body, when it decoded it.
    bool decoded_body = false;
    DeviceChoice choice;
    PartsView parts; // when the output needs the parts
};

} // namespace tool

#endif
