// The rules of an mbox file, shared by the splitter of one stream
// (mailbox.cpp) and the splitter of a mapped file in parts (parts.h).
//
// A file whose first line begins with "From " is an mbox file.  Its messages
// begin at envelope lines at the start of the file or after an empty line,
// or where a Content-Length field that holds says the message ends; a
// "From " line of any other form, or one that follows a line of text,
// belongs to the message it stands in.  The empty line before an envelope
// line separates messages and belongs to neither.  Lines that begin with
// ">From ", ">>From " and so on are quoted the mboxrd way: decoding leaves
// one ">" out.
#ifndef MAILVIEW_TOOL_MBOX_RULES_H
#define MAILVIEW_TOOL_MBOX_RULES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

// Longest envelope line looked at; a longer line is none.  A mail line is
// at most 998 bytes and its line end.
constexpr size_t kLongestEnvelope = 1000;

// An envelope line begins with this after a line feed.
constexpr char kEnvelopeFrom[] = "From ";
constexpr size_t kEnvelopeFromLength = sizeof kEnvelopeFrom - 1;

// The first needle in text[from..size), or null.  text[size] must be NUL.
const char *find_text(const char *text, size_t from, size_t size, const char *needle);

// Whether an envelope line begins at text[at], a line start of
// text[0..size): "From ", a sender (left out only when a weekday follows at
// once), a weekday, a month name, the day, the time (HH:MM or HH:MM:SS), up
// to two time zone words, the year, as mail readers check it.  "From the
// start, it was odd." is no envelope line.  The line's end is looked for
// only as far as an envelope line can go.
bool envelope_line_at(const char *text, size_t at, size_t size);

// What the look for the next envelope line stopped at.
enum class FromLine {
    Envelope, // an envelope line begins at the position
    Quoted,   // the "From " at the position is quoted the mboxrd way
    Cut,      // a line that may be an envelope line begins at the position
              // and runs past the bytes read: more are needed to tell
    None,     // no "From " in the range
};

struct FromLineFound {
    FromLine kind;
    size_t at;
};

// The next "From " in text[from..to) (from > 0) that begins an envelope
// line or is quoted; text[0..size) is read, text[size] is NUL.  whole:
// text[size] is the end of the input (a line there is never cut).  Each
// envelope line is reported whether or not an empty line stands before it.
FromLineFound next_from_line(const char *text, size_t from, size_t to, size_t size, bool whole);

// Whether the line that ends with the LF at lf (not the first line) is empty.
bool after_empty_line(const char *text, size_t lf);

// The size of an mbox message of size bytes that ends where the next one
// begins or the input ends, without the empty line before the next
// envelope line, which belongs to neither.
size_t without_separator(const char *text, size_t size);

// The bytes of mbox quoting to leave out of the line that begins at
// text[0..size), whose line before it ends there: one ">" of a run of ">"
// followed by "From ", when unquote is set (the mboxrd way), else none.
size_t quote_to_skip(const char *text, size_t size, bool unquote);

// The message text[0..size) with its mbox quoting left out of every line
// but the first.
std::string unquoted_message(const char *text, size_t size);

// What the Content-Length field of a message tells of where it ends.
enum class Counted {
    None, // no field, or a count that does not hold: the envelope rules decide
    Next, // the next message begins at next (the end of the text when none)
    More, // more of the input is needed to tell
};

// For the message that begins at text[0]: whether its Content-Length
// tells where the next one begins.  whole: text[size] is the end of the
// input; limit: a count is not followed when the header and the counted
// body do not lie within it.  An answer other than More is the one that the
// whole input would give, and it is never More once limit and
// kLongestEnvelope + 4 bytes are there.
Counted counted_boundary(const char *text, size_t size, bool whole, uint64_t limit, size_t &next);

} // namespace tool

#endif
