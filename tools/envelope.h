// The envelope line that begins each message of an mbox file.
#ifndef MAILVIEW_TOOL_ENVELOPE_H
#define MAILVIEW_TOOL_ENVELOPE_H

#include <cstddef>

namespace tool {

// Longest envelope line looked at; a longer line is none.  A mail line is
// at most 998 bytes and its line end.
constexpr size_t kLongestEnvelope = 1000;

// Whether line[0..size) (without its line end) has the form of an envelope
// line as mail readers check it: "From ", a sender (left out only when a
// weekday follows at once), a weekday, a month name, the day, the time
// (HH:MM or HH:MM:SS), up to two time zone words, the year.  "From the
// start, it was odd." is no envelope line.
bool is_envelope_line(const char *line, size_t size);

} // namespace tool

#endif
