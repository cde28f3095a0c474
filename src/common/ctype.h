// Byte classes shared by the decoders, from one table built at compile time.
// Locale-independent: only ASCII bytes ever belong to a class.
#ifndef MAILVIEW_COMMON_CTYPE_H
#define MAILVIEW_COMMON_CTYPE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <strings.h>

namespace mv {

enum : uint8_t {
    CT_SPACE = 1, // blank and the bytes 9 to 13
    CT_DIGIT = 2, // 0-9
    CT_HEX = 4,   // 0-9, A-F, a-f
    CT_ALPHA = 8, // A-Z, a-z
};

constexpr std::array<uint8_t, 256> make_ctype_table() {
    std::array<uint8_t, 256> t{};
    for (int c = 9; c <= 13; ++c) t[c] |= CT_SPACE;
    t[' '] |= CT_SPACE;
    for (int c = '0'; c <= '9'; ++c) t[c] |= CT_DIGIT | CT_HEX;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= CT_HEX;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= CT_HEX;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= CT_ALPHA;
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= CT_ALPHA;
    return t;
}

inline constexpr std::array<uint8_t, 256> ctype_table = make_ctype_table();

static_assert(ctype_table[' '] == CT_SPACE && ctype_table['\r'] == CT_SPACE);
static_assert(ctype_table[8] == 0 && ctype_table[14] == 0 && ctype_table[0] == 0);
static_assert(ctype_table['f'] == (CT_HEX | CT_ALPHA) && ctype_table['g'] == CT_ALPHA);
static_assert(ctype_table[0xA0] == 0);

constexpr bool is_space(unsigned char c) {
    return ctype_table[c] & CT_SPACE;
}
constexpr bool is_digit(unsigned char c) {
    return ctype_table[c] & CT_DIGIT;
}
constexpr bool is_hex(unsigned char c) {
    return ctype_table[c] & CT_HEX;
}
constexpr bool is_alpha(unsigned char c) {
    return ctype_table[c] & CT_ALPHA;
}

// Bytes of a string literal before its NUL, so that a length is never typed
// beside the text it measures.
template <size_t N> constexpr size_t literal_length(const char (&)[N]) {
    return N - 1;
}

// True when text begins with the literal prefix, ASCII case ignored.  Reads
// no further than the text's NUL.
// The ASCII lower-case form of c.
constexpr unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

template <size_t N> bool begins_with_case(const char *text, const char (&prefix)[N]) {
    // The first byte decides most comparisons without a call.
    if (N > 1 && ascii_lower(static_cast<unsigned char>(text[0])) !=
                     ascii_lower(static_cast<unsigned char>(prefix[0])))
        return false;
    return strncasecmp(text, prefix, N - 1) == 0;
}

// Skips white space; stops at the first other byte, possibly the NUL.
inline const char *skip_space(const char *p) {
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    return p;
}
inline char *skip_space(char *p) {
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    return p;
}

} // namespace mv

#endif
