// Eight bytes at a time in a plain 64-bit number, the same on every target:
// tests that tell whether any byte of a word needs a look of its own.
#ifndef MAILVIEW_COMMON_WORDWISE_H
#define MAILVIEW_COMMON_WORDWISE_H

#include <cstdint>
#include <cstring>

namespace mv {

constexpr uint64_t every_byte(uint8_t b) {
    return 0x0101010101010101u * b;
}
constexpr uint64_t high_bits = every_byte(0x80);

// The eight bytes at p, in whatever order the target keeps them; the tests
// below do not depend on it.
inline uint64_t load_word(const void *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// True when some byte of w is below n (n at most 0x80).
constexpr bool has_byte_below(uint64_t w, unsigned n) {
    return ((w - every_byte(static_cast<uint8_t>(n))) & ~w & high_bits) != 0;
}

// True when some byte of w is b.
constexpr bool has_byte(uint64_t w, uint8_t b) {
    return has_byte_below(w ^ every_byte(b), 1);
}

static_assert(has_byte_below(0x4142430944454647u, 10) && !has_byte_below(0x4142434445464748u, 10));
static_assert(has_byte(0x41420D4344454647u, '\r') && !has_byte(0x4142434445464748u, '\r'));
static_assert(has_byte(0x0D41424344454647u, '\r') && has_byte_below(0x00FFFFFFFFFFFFFFu, 1));

// High bit set in every byte of x that is 0, and nowhere else: exact for
// every byte, unlike has_byte_below, whose borrow may mark a byte above a
// zero one.
constexpr uint64_t zero_bytes(uint64_t x) {
    return ~(((x & every_byte(0x7F)) + every_byte(0x7F)) | x | every_byte(0x7F));
}
static_assert(zero_bytes(0x1100FF0000000001u) == 0x0080008080808000u);

// The marks of a zero_bytes result on the bytes from index k (below 8) on,
// in memory order.
inline uint64_t marks_from(uint64_t marks, unsigned k) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return marks & (~uint64_t{0} << (8 * k));
#else
    return marks & (~uint64_t{0} >> (8 * k));
#endif
}

// Index, in memory order, of the first byte marked in a zero_bytes result
// (not 0).
inline unsigned first_marked(uint64_t marks) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<unsigned>(__builtin_ctzll(marks)) / 8;
#else
    return static_cast<unsigned>(__builtin_clzll(marks)) / 8;
#endif
}

} // namespace mv

#endif
