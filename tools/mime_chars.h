// Byte classes of MIME header texts and encodings, shared by the MIME
// reading, the word decoder and the transfer decoders of the command.
#ifndef MAILVIEW_TOOL_MIME_CHARS_H
#define MAILVIEW_TOOL_MIME_CHARS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tool {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a hex digit of either case, -1 for any other byte.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
static_assert(hex_digit('7') == 7 && hex_digit('B') == 11 && hex_digit('f') == 15 &&
                  hex_digit('g') == -1,
              "hex digits");

// The byte of two hex digits ("=E4", "%E4"), -1 when either is none.
constexpr int hex_byte(char high, char low) {
    return hex_digit(high) < 0 || hex_digit(low) < 0 ? -1 : hex_digit(high) * 16 + hex_digit(low);
}

// Whether name is wanted, ASCII case ignored; wanted is in lower case.
constexpr bool same_name(std::string_view name, std::string_view wanted) {
    if (name.size() != wanted.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (ascii_lower(name[i]) != wanted[i]) return false;
    return true;
}

// White space of header values.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline std::string lower_text(std::string text) {
    for (char &c : text) c = ascii_lower(c);
    return text;
}

inline std::string trimmed(std::string_view text) {
    size_t start = 0, end = text.size();
    while (start < end && is_space(text[start])) ++start;
    while (end > start && is_space(text[end - 1])) --end;
    return std::string(text.substr(start, end - start));
}

} // namespace tool

#endif
