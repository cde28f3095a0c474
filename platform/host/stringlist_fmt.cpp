// Splitting a text into lines of bounded width for folded header fields.
//
// Line-breaking rule, for a line that begins at offset start (every line but
// the last is taken whole from the window of width bytes after start):
//   - the text that is left fits: it is the last line;
//   - else break before the last run of white space that begins inside the
//     window after start, so the line ends in no white space and the next
//     line begins with the whole run (a folded header line when written);
//   - else (the window after start is white space up to its last blank) break
//     before the last white space byte of the window;
//   - else (one word wider than the line) cut at width bytes, moved back so
//     that no UTF-8 sequence is split; when the window holds nothing but
//     continuation bytes it is cut at width anyway, so every line progresses.
// Every window is scanned backwards from its end and each scan stops at the
// break it finds, so the work stays linear in the length of the text.
#include <cstring>

#include "host_ctype.h"
#include "stringlist_node.h"

namespace {

using quorcsock_host::is_utf8_continuation;
using quorcsock_host::is_white;

// Offset of the break before white space for a line at start, 0 when the
// window after start has none; start + width is inside the text.
size_t break_before_space(const unsigned char *text, size_t start, size_t width) {
    size_t last_space = 0;
    for (size_t at = start + width; at > start; --at) {
        if (!is_white(text[at])) continue;
        if (!last_space) last_space = at;
        if (!is_white(text[at - 1])) return at; // at begins the run
    }
    return last_space; // 0: no white space in the window after start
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
