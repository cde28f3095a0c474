// One mail message through the library: header lines into a header object,
// encoded words decoded, the message date, the body made displayable.
#ifndef MAILVIEW_TOOL_MESSAGE_H
#define MAILVIEW_TOOL_MESSAGE_H

#include <cstdint>
#include <optional>
#include <string>

namespace tool {

// What the command asks of the library for every message.
struct DecodeChoices {
    bool allow_html = true;
    std::string delimiter;     // empty: the header's boundary
    bool write_header = false; // also keep the header as the library writes it
    bool stamp = false;        // add the receive time field before writing
};

// A message as the command shows it.  Absent fields stay empty optionals.
struct ShownMessage {
    std::optional<std::string> from, to, cc, subject;
    uint32_t message_time = 0;
    std::string date; // German display text, "Keine Angabe" for no date
    bool attachments = false;
    std::string body;
    std::string header_text; // as written back, when asked for
};

// Decodes one stored message (LF or CRLF line ends).  Returns the empty text
// on success, otherwise the reason why the message cannot be shown.
std::string decode_message(const std::string &stored, const DecodeChoices &choices,
                           ShownMessage &shown);

} // namespace tool

#endif
