// Making a text valid UTF-8 in place, for every text the library shows.
#include <cstring>

#include "common/wordwise.h"
#include "utf8/utf8.h"

namespace {

// Stars every byte outside a well-formed sequence from p up to end, where a
// NUL stands.  ASCII bytes are passed over eight at a time up to the first
// byte from 0x80 among them, the last seven one by one.
void make_valid_range(unsigned char *p, const unsigned char *end) {
    for (;;) {
        while (end - p >= 8) {
            uint64_t high = mv::load_word(p) & mv::high_bits;
            if (high) {
                p += mv::first_marked(high);
                break;
            }
            p += 8;
        }
        while (p < end && *p < 0x80) ++p;
        if (p == end) return;
        size_t length = utf8_sequence_length(p);
        if (length == 0)
            *p++ = '*';
        else
            p += length;
    }
}

} // namespace

void utf8_make_valid(char *text) {
    utf8_make_valid_span(text, std::strlen(text));
}

void utf8_make_valid_span(char *text, size_t length) {
    auto *p = reinterpret_cast<unsigned char *>(text);
    make_valid_range(p, p + length);
}
