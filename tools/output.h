// What mailview writes: the message display, list lines and JSON objects.
#ifndef MAILVIEW_TOOL_OUTPUT_H
#define MAILVIEW_TOOL_OUTPUT_H

#include <string>

#include "mailbox.h"
#include "message.h"

namespace tool {

// How texts reach standard output.
struct OutputStyle {
    bool raw = false;      // the library's bytes as they are, not made safe
    unsigned columns = 80; // width of a list line
};

// Columns of standard output: the terminal's, else $COLUMNS, else 80.
unsigned output_columns();

// A name for a title or an error line, made safe (control characters in
// caret form, invalid UTF-8 as U+FFFD), so that it stays on its one line.
std::string shown_name(const std::string &name);

// "==> NAME <==" with a line end: the title of a mailbox or file.
std::string title_line(const std::string &name);

// The writers of a message append to out: the batch of output it goes
// out in, so that no text is made to be copied there.

// The message as text: the summary fields, the header when kept, the body.
void append_display_text(std::string &out, const StoredMessage &stored, const ShownMessage &shown,
                         bool title, const OutputStyle &style);

// One line of --list, cut and padded to the style's columns, with LF.
void append_list_line(std::string &out, const StoredMessage &stored, const ShownMessage &shown,
                      const OutputStyle &style);

// The message as one JSON object on one line, with LF.  with_body: the body
// (and the header, when kept) are included, as for showing a message.
void append_json_line(std::string &out, const StoredMessage &stored, const ShownMessage &shown,
                      bool with_body);

// Text as a JSON string: quoted, escaped, and every byte that is not part of
// valid UTF-8 replaced by U+FFFD so that the output is always valid JSON,
// appended to out.
void append_json_string(std::string &out, const std::string &text);

} // namespace tool

#endif
