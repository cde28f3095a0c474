// Scans of sixteen bytes at a time for the command's parsers.  byte_mask and
// printable_mask give one bit for each of sixteen bytes that is a given byte
// or printable ASCII; scan_line finds the end of a header line and whether it
// holds a colon.  Header lines are short: a call to memchr for each costs
// more than the few loads of sixteen bytes the line takes.
#ifndef MAILVIEW_TOOL_LINE_SCAN_H
#define MAILVIEW_TOOL_LINE_SCAN_H

#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tool {

#ifdef __SSE2__
// Bit i for each byte i of the sixteen that is c.
inline unsigned byte_mask(__m128i bytes, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

// Bit i for each byte i of the sixteen that is printable ASCII, 0x20 to
// 0x7E.  Compared as signed, the bytes from 0x80 on are below 0x20 too.
inline unsigned printable_mask(__m128i bytes) {
    __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)),
                                         _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)));
    return static_cast<unsigned>(_mm_movemask_epi8(printable));
}
#endif

// Where a line ends and whether it holds a colon.
struct LineScan {
    size_t end; // the offset of its LF, or the size of the text when none follows
    bool colon; // a ':' stands before end
};

// The line that begins at text[at], text[0..size) only read.
inline LineScan scan_line(const char *text, size_t at, size_t size) {
    bool colon = false;
#ifdef __SSE2__
    for (; size - at >= 16; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        unsigned lf = byte_mask(bytes, '\n');
        unsigned colons = byte_mask(bytes, ':');
        if (lf != 0) {
            unsigned before = (lf & (0u - lf)) - 1; // the bytes before the first LF
            return {at + static_cast<size_t>(__builtin_ctz(lf)), colon || (colons & before) != 0};
        }
        colon = colon || colons != 0;
    }
#endif
    for (; at < size && text[at] != '\n'; ++at) colon = colon || text[at] == ':';
    return {at, colon};
}

} // namespace tool

#endif
