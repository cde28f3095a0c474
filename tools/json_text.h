// Text as a JSON string, for the command's JSON lines.
#ifndef MAILVIEW_TOOL_JSON_TEXT_H
#define MAILVIEW_TOOL_JSON_TEXT_H

#include <string>

namespace tool {

// Text as a JSON string: quoted, escaped (the controls, DEL, the C1 controls
// and U+2028/U+2029 as \uXXXX), and every byte that is not part of valid
// UTF-8 replaced by U+FFFD so that the output is always valid JSON,
// appended to out.
void append_json_string(std::string &out, const std::string &text);

} // namespace tool

#endif
