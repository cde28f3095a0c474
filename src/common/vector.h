// Vector helpers shared by the decoders on x86-64: SSE2 is always there,
// SSSE3's byte shuffles are checked for at run time.  Elsewhere, or built
// with MAILVIEW_SCALAR_ONLY (as the tests do once, to cover the plain
// loops), MV_VECTOR is 0 and only the scalar code exists.
#ifndef MAILVIEW_COMMON_VECTOR_H
#define MAILVIEW_COMMON_VECTOR_H

#if defined(__SSE2__) && !defined(MAILVIEW_SCALAR_ONLY)
#define MV_VECTOR 1
#else
#define MV_VECTOR 0
#endif

#if MV_VECTOR
#include <array>
#include <atomic>
#include <cstdint>
#include <immintrin.h>

namespace mv {

// Whether the processor has SSSE3.  The answer is kept in a constant-
// initialised atomic rather than a function-local static, whose guard would
// make the shared library need the C++ runtime library; a first call on two
// threads at once asks the processor twice and stores the same answer.
inline bool have_ssse3() {
    static std::atomic<int> known{-1}; // -1 not yet asked, else 0 or 1
    int have = known.load(std::memory_order_relaxed);
    if (have < 0) {
        __builtin_cpu_init();
        have = __builtin_cpu_supports("ssse3") != 0;
        known.store(have, std::memory_order_relaxed);
    }
    return have != 0;
}

// Indexes of the set bits of every byte value, in order, for the byte
// shuffle that keeps the bytes a mask marks; unused places are 0x80 (a
// shuffle writes zero there).
struct KeepShuffle {
    uint8_t index[8];
    uint8_t count;
};
constexpr std::array<KeepShuffle, 256> make_keep_shuffles() {
    std::array<KeepShuffle, 256> t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        KeepShuffle &k = t[mask];
        for (unsigned bit = 0; bit < 8; ++bit)
            if (mask >> bit & 1) k.index[k.count++] = static_cast<uint8_t>(bit);
        for (unsigned i = k.count; i < 8; ++i) k.index[i] = 0x80;
    }
    return t;
}
inline constexpr std::array<KeepShuffle, 256> keep_shuffles = make_keep_shuffles();
static_assert(keep_shuffles[0xA5].count == 4 && keep_shuffles[0xA5].index[1] == 2);
static_assert(keep_shuffles[0].index[0] == 0x80 && keep_shuffles[0xFF].index[7] == 7);

// Writes the bytes of v that keep marks, in order, at out, and returns the
// new output position.  Each half is stored sixteen bytes wide, the second
// at most eight bytes after out: up to 24 bytes from out are written.
__attribute__((target("ssse3"))) inline unsigned char *put_kept(__m128i v, unsigned keep,
                                                                unsigned char *out) {
    const KeepShuffle &low = keep_shuffles[keep & 0xFF], &high = keep_shuffles[keep >> 8];
    __m128i low_index = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(low.index));
    __m128i high_index = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(high.index)), _mm_set1_epi8(8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(v, low_index));
    out += low.count;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(v, high_index));
    return out + high.count;
}

} // namespace mv

#endif
#endif
