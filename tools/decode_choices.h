// What the command asks of the library for every message: the --match
// rules and the choices of decoding, beside what the output needs.
#ifndef MAILVIEW_TOOL_DECODE_CHOICES_H
#define MAILVIEW_TOOL_DECODE_CHOICES_H

#include <string>
#include <vector>

namespace tool {

// One --match rule: the field named must match the pattern.
struct MatchRule {
    std::string field, pattern;
};

// What the command asks of the library for every message, beside what the
// output needs.
struct DecodeChoices {
    bool allow_html = true;
    std::string delimiter; // empty: the header's boundary
    bool stamp = false;    // add the receive time field before writing
    std::vector<MatchRule> rules;
    std::string message_id; // not empty: only the message of this Message-ID (no brackets)
};

} // namespace tool

#endif
