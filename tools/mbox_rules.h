// Where the messages of an mbox file begin and end, the rules that the
// splitter of one stream and the one of a file in parts (parts.h) share.
#ifndef MAILVIEW_TOOL_MBOX_RULES_H
#define MAILVIEW_TOOL_MBOX_RULES_H

#include <cstddef>
#include <cstdint>

namespace tool {

// An envelope line begins with this after a line feed.  The search is for
// "From " and the line feed checked after: strstr goes faster when the
// needle does not begin with a byte as common as the line feed.
constexpr char kEnvelopeFrom[] = "From ";
constexpr size_t kEnvelopeFromLength = sizeof kEnvelopeFrom - 1;

// The first needle in text[from..size), or null.  text[size] must be NUL.
const char *find_text(const char *text, size_t from, size_t size, const char *needle);

// Whether the "From " at text[from] ends a run of ">" that begins a line
// other than the first: a line whose quoting decoding undoes.
bool is_quoted_from(const char *text, size_t from);

// Whether the line that ends with the LF at lf (not the first line) is empty.
bool after_empty_line(const char *text, size_t lf);

// The end of the line that begins at text[at], without its LF (size when
// none follows).
size_t line_end(const char *text, size_t at, size_t size);

// Whether text[at..end) (without its CR) is an envelope line.
bool envelope_at(const char *text, size_t at, size_t end);

// The size of an mbox message of size bytes that ends where the next one
// begins or the input ends, without the empty line before the next
// envelope line, which belongs to neither.
size_t without_separator(const char *text, size_t size);

// What the Content-Length field of a message tells of where it ends.
enum class Counted {
    None, // no field, or a count that does not hold: the envelope rules decide
    Next, // the next message begins at next (the end of the text when none)
    More, // more of the input is needed to tell
};

// For the message that begins at text[0]: whether its Content-Length
// tells where the next one begins.  whole: text[size] is the end of the
// input; limit: counts over the size limit are not followed.  An answer
// other than More is the one that the whole input would give.
Counted counted_next(const char *text, size_t size, bool whole, uint64_t limit, size_t &next);

} // namespace tool

#endif
