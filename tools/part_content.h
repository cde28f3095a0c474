// The content of a part as bytes: its transfer encoding undone, its charset
// left as it is.
#ifndef MAILVIEW_TOOL_PART_CONTENT_H
#define MAILVIEW_TOOL_PART_CONTENT_H

#include <cstddef>
#include <string>

#include "mime_tree.h"

namespace tool {

// Decodes the content of part, text[body_start..body_end), by its
// Content-Transfer-Encoding into out (replaced).  Returns the empty text on
// success, else why it cannot be decoded (out is then empty):
// - none, "7bit", "8bit", "binary": the bytes as they are;
// - "base64": the bytes of the base64 digits, every other byte skipped,
//   ending at the padding; a lone digit after the last group of four holds
//   no whole byte and is dropped;
// - "quoted-printable": "=" and two hex digits (either case) is a byte, "="
//   before a line end joins the lines, "==" is "=", any other "=" stays;
// - "x-uuencode", "uuencode", "uue", "x-uue": the lines between "begin MODE
//   NAME" and "end"; refused without a begin line (unless there is no
//   text but white space, which gives nothing), at an empty line before
//   "end", and at a byte that no uuencoder writes;
// - any other encoding is refused.
// A multipart is refused: it has parts, not content.  A message part gives
// the message it holds, as stored.
std::string decode_part(const char *text, const MimePart &part, std::string &out);

// Appends the bytes of the base64 text data[0..size) to out, as
// decode_part() reads base64.
void decode_base64(const char *data, size_t size, std::string &out);

} // namespace tool

#endif
