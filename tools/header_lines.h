// The header of a stored message into the library's header object, line
// by line, as the library expects it: each physical line without its line
// end (the library unfolds continuation lines itself).
#ifndef MAILVIEW_TOOL_HEADER_LINES_H
#define MAILVIEW_TOOL_HEADER_LINES_H

#include <cstddef>

#include <vector>

#include "decode_choices.h"
#include "mailhdr.h"
#include "shown_message.h"

namespace tool {

// Parses the header lines of text[0..size) into header.  whole: every field
// line reaches the parser; else only the fields that needs asks for, those
// that the rules match, and those that the message date and the body's
// decoding are made of.  The
// library stores and decodes every field on its own, so leaving the others
// out changes none of these.  The header ends at the first empty line (the
// body follows it) or at the first line that is neither a field line nor a
// continuation line (the body begins with it).  Returns the offset of the
// body.  A text with no header field has an empty header and is all body
// after its envelope line, but for an empty line first, which ends the
// empty header as it ends any other.  unquote: mbox
// quoting is left out of every line but the first (a quoted line is never
// empty, nor a continuation line).
size_t parse_header(const char *text, size_t size, bool unquote, bool whole,
                    const OutputNeeds &needs, const std::vector<MatchRule> &rules,
                    mailhdr *header, bool &out_of_memory);

} // namespace tool

#endif
