// Well-formedness of UTF-8 texts, written out plainly for the oracles of the
// tests and the fuzz targets.
#ifndef MAILVIEW_TESTS_UTF8_CHECK_H
#define MAILVIEW_TESTS_UTF8_CHECK_H

#include <cstddef>
#include <string>

namespace reference {

// Length of the UTF-8 sequence at p[0..left), 0 when it is malformed or cut
// short: overlong forms, surrogates and code points above U+10FFFF.
inline size_t utf8_length(const unsigned char *p, size_t left) {
    auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;
        if (c == 0xED && p[1] > 0x9F) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] > 0x8F) return 0;
        return 4;
    }
    return 0;
}

inline bool is_utf8(const std::string &text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t at = 0; at < text.size();) {
        size_t n = utf8_length(p + at, text.size() - at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// The text with every byte that belongs to no well-formed sequence replaced
// by "*": what the library shows for it.
inline std::string made_valid(std::string text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t at = 0; at < text.size();) {
        size_t n = utf8_length(p + at, text.size() - at);
        if (n == 0)
            text[at++] = '*';
        else
            at += n;
    }
    return text;
}

} // namespace reference

#endif
