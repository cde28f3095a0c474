// --parts: the parts of a message as a standard MIME reading sees them, the
// part the device shows marked, and why the device shows the notice or
// leaves the body as it is, in the library's words.
#ifndef MAILVIEW_TOOL_PART_LISTING_H
#define MAILVIEW_TOOL_PART_LISTING_H

#include <cstddef>
#include <string>
#include <vector>

#include "mime_tree.h"

namespace tool {

// What the library did with the body, as it tells it.
struct DeviceChoice {
    enum class Result { Decoded, Unchanged, Notice };
    Result result = Result::Decoded;
    std::string why;    // the library's words for its reason; empty when decoded
    size_t walk_part = 0; // the part's ordinal in the device's walk; 0: not a multipart part
    // Where the chosen text's content begins in the message text read (the
    // library's offset mapped to it by the caller), past the line end that
    // closes the part's header.
    size_t content_start = 0;
    // The type the device read the chosen text as ("text/plain" or
    // "text/html"); empty when none was chosen.
    std::string type;
    // The transfer encoding it undid: "base64", "quoted-printable", "none"
    // (7bit, 8bit, binary or no field) or "unknown".
    std::string encoding;
};

struct PartsView {
    MimeTree tree;
    // Per part: the decoded size, or why its content cannot be decoded
    // (empty for a multipart, which has no content of its own).
    std::vector<size_t> sizes;
    std::vector<std::string> errors;
    size_t shown = 0;         // number of the part the device shows; 0 for none
    std::string disagreement; // not empty: the device's walk and this reading differ, in words
};

// Reads the parts of the message text[0..size) and finds the device's
// choice among them.
PartsView view_parts(const char *text, size_t size, const DeviceChoice &choice);

// The tree, one line per part, and the device's choice, with LF.
void append_parts_text(std::string &out, const PartsView &view, const DeviceChoice &choice);

// The members "parts" and "shown_part" of a JSON object, each after a
// comma.
void append_parts_json(std::string &out, const PartsView &view);

// The member "outcome" of a JSON object, after a comma: the library's
// result and reason, and where the readings differ (null without a view).
void append_outcome_json(std::string &out, const DeviceChoice &choice, const PartsView *view);

} // namespace tool

#endif
