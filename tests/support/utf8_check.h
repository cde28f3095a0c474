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

// The length of the first `length` bytes of text without a multi-byte
// character at their end that lacks some of its bytes: the lead byte's bit
// pattern tells how many it needs (0xF8 and up, and stray continuation bytes,
// are no character to complete).
inline size_t whole_prefix(const std::string &text, size_t length) {
    for (size_t back = 1; back <= 4 && back <= length; ++back) {
        auto c = static_cast<unsigned char>(text[length - back]);
        if ((c & 0xC0) == 0x80) continue;
        size_t form = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return back < form ? length - back : length;
    }
    return length;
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
