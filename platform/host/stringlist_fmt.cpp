// Splitting a text into lines of bounded width for folded header fields.
//
// Line-breaking rule, for a line that begins at offset start:
//   - the rest of the text fits in width bytes: it is the last line;
//   - else break before the last run of white space that begins within the
//     next width bytes after start, so the line ends in no white space and the
//     next line begins with the whole run (a folded header line when written);
//   - else (a word, or a run of white space, wider than the line) cut after
//     width bytes, moved back so that no UTF-8 sequence is split; when those
//     bytes after start are all continuation bytes it is cut at width anyway,
//     so that every line progresses.
// Each window is scanned backwards from its end and a scan stops at the break
// it finds; a window without a break is cut near its end, so every byte is
// scanned a bounded number of times and the work is linear in the text.
#include <cstring>

#include "host_ctype.h"
#include "stringlist_node.h"

namespace {

using quorcsock_host::is_utf8_continuation;
using quorcsock_host::is_white;

// Offset of the break before white space for a line at start, 0 when no run
// of white space begins in the window; start + width is inside the text.
size_t break_before_space(const unsigned char *text, size_t start, size_t width) {
    for (size_t at = start + width; at > start; --at)
        if (is_white(text[at]) && !is_white(text[at - 1])) return at;
    return 0;
}

// Offset of the cut inside a word that is wider than the line.
size_t break_inside_word(const unsigned char *text, size_t start, size_t width) {
    size_t at = start + width;
    while (at > start && is_utf8_continuation(text[at])) --at;
    return at > start ? at : start + width;
}

// Offset where the line after the one at start begins.
size_t next_line_start(const unsigned char *text, size_t start, size_t width, size_t length) {
    if (length - start <= width) return length;
    size_t at = break_before_space(text, start, width);
    return at ? at : break_inside_word(text, start, width);
}

} // namespace

extern "C" {

stringlist *stringlist_fmt_keep_spaces(const char *text, int width) {
    if (!text || !*text || width < 1) return nullptr;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t length = std::strlen(text);
    stringlist *lines = nullptr;
    stringlist **tail = &lines;
    for (size_t start = 0; start < length;) {
        size_t end = next_line_start(bytes, start, static_cast<size_t>(width), length);
        *tail = quorcsock_host::stringlist_new_node(text + start, end - start);
        if (!*tail) {
            stringlist_free(&lines);
            return nullptr;
        }
        tail = &(*tail)->next;
        start = end;
    }
    return lines;
}

} // extern "C"
