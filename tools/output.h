// What mailview writes: the message display, list lines and JSON objects.
#ifndef MAILVIEW_TOOL_OUTPUT_H
#define MAILVIEW_TOOL_OUTPUT_H

#include <cstdint>
#include <optional>
#include <string>

#include "mailbox.h"
#include "message.h"

namespace tool {

// How texts reach standard output.
struct OutputStyle {
    bool terminal = false; // control characters are made visible, not sent
    unsigned columns = 80; // width of a list line
};

// Columns of standard output: the terminal's, else $COLUMNS, else 80.
unsigned output_columns();

// Text with every control character shown in caret form (^[ for ESC) and the
// C1 controls as U+FFFD, so that no message can drive the terminal.  keep_lines
// keeps TAB, LF and the CR of CR LF; otherwise they become blanks, as does a
// CR of its own always.
std::string visible_text(const std::string &text, bool keep_lines);

// The message as text: the summary fields, the header when kept, the body.
std::string display_text(const StoredMessage &stored, const ShownMessage &shown, bool title,
                         const OutputStyle &style);

// One line of --list, cut and padded to the style's columns, with LF.
std::string list_line(const StoredMessage &stored, const ShownMessage &shown,
                      const OutputStyle &style);

// The message as one JSON object on one line, with LF.  with_body: the body
// (and the header, when kept) are included, as for showing a message.
std::string json_line(const StoredMessage &stored, const ShownMessage &shown, bool with_body);

// Text as a JSON string: quoted, escaped, and every byte that is not part of
// valid UTF-8 replaced by U+FFFD so that the output is always valid JSON.
std::string json_string(const std::string &text);

} // namespace tool

#endif
