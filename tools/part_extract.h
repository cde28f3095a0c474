// --extract: the transfer-decoded bytes of one part, or of every part with
// content of its own, written out.
#ifndef MAILVIEW_TOOL_PART_EXTRACT_H
#define MAILVIEW_TOOL_PART_EXTRACT_H

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

struct ExtractRequest {
    bool all = false;     // every part with content, into the folder output
    size_t number = 0;    // else this part (numbered as --parts lists them)
    std::string output;   // the file or folder; empty: standard output
    bool binary = false;  // write bytes that are no text to a terminal too
};

// Extracts from the message text[0..size), only read.  What goes to
// standard output (the part's bytes, or a "NUMBER NAME" line for each part
// saved into the folder) is appended to out; terminal: standard output is
// a terminal.  Every part that is not written gives a line of errors.
void extract_parts(const char *text, size_t size, const ExtractRequest &request, bool terminal,
                   std::string &out, std::vector<std::string> &errors);

} // namespace tool

#endif
