// One mail message through the library: header lines into a header object,
// encoded words decoded, the message date, the body made displayable.
#ifndef MAILVIEW_TOOL_MESSAGE_H
#define MAILVIEW_TOOL_MESSAGE_H

#include <cstddef>
#include <string>
#include <vector>

#include "decode_choices.h"
#include "mime.h"
#include "shown_message.h"

namespace tool {

// Longest part of a body left as it is that is shown: as long as the
// longest plain text the library makes.
constexpr size_t kRawBodyShown = MIME_PLAIN_TEXT_LIMIT;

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
