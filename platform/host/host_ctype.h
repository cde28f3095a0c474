// Byte classes of the host platform layer.  The platform stands below the
// mail library and keeps its own, locale-independent definitions.
#ifndef QUORCSOCK_HOST_CTYPE_H
#define QUORCSOCK_HOST_CTYPE_H

namespace quorcsock_host {

// White space: the blank and the bytes 9 to 13.
constexpr bool is_white(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// A byte that continues a UTF-8 sequence (10xxxxxx).
constexpr bool is_utf8_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

static_assert(is_white('\t') && is_white('\r') && !is_white(8) && !is_white(14) && !is_white(0xA0));
static_assert(is_utf8_continuation(0x80) && is_utf8_continuation(0xBF) &&
              !is_utf8_continuation(0xC0));

} // namespace quorcsock_host

#endif
