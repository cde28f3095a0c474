// Making a text valid UTF-8 in place, for every text the library shows.
#include "utf8/utf8.h"

void utf8_make_valid(char *text) {
    auto *p = reinterpret_cast<unsigned char *>(text);
    while (*p) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t length = utf8_sequence_length(p);
        if (length == 0)
            *p++ = '*';
        else
            p += length;
    }
}
