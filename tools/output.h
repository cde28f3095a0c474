// What mailview writes: the message display, list lines and JSON objects.
#ifndef MAILVIEW_TOOL_OUTPUT_H
#define MAILVIEW_TOOL_OUTPUT_H

#include <string>

#include "shown_message.h"
#include "stored_message.h"

namespace tool {

// What is written for each message.
enum class OutputForm {
    Display,  // the summary fields, the header when asked for, the body
    List,     // one line of --list
    Json,      // one JSON object with the body
    JsonList,  // one JSON object of --list --json, without the body
    Parts,     // --parts: the parts of the message, the device's choice marked
    JsonParts, // --parts --json: the JSON object with the body and the parts
};

// How texts reach standard output.
struct OutputStyle {
    OutputForm form = OutputForm::Display;
    bool raw = false;      // the library's bytes as they are, not made safe
    unsigned columns = 80; // width of a list line
};

// What the writers of form read of each message: which summary fields,
// whether the body; header: --header, the header written back, which the
// display and the JSON object of a shown message write.  (A list line
// leaves it out, but the header is then parsed whole for it too, so that
// a list picks the same messages as the display.)
OutputNeeds output_needs(OutputForm form, bool header);

// Appends the message to out in the style's form: the batch of output it
// goes out in, so that no text is made to be copied there.  title: a
// display begins with the title of its mailbox and number.
void append_message(std::string &out, const StoredMessage &stored, const ShownMessage &shown,
                    bool title, const OutputStyle &style);

// Columns of standard output: the terminal's, else $COLUMNS, else 80.
unsigned output_columns();

} // namespace tool

#endif
