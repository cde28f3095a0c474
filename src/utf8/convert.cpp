// Conversion of text in a known charset to UTF-8, appended to a growing
// output buffer.
//
// Malformed input: there is none.  Bytes 0x01 to 0x7F are copied; every byte
// from 0x80 of a table charset has an output (undefined bytes take the
// character of the byte before them); UTF-8 text is copied without any
// validation; in US-ASCII text every byte from 0x80 becomes "*".
#include <cassert>
#include <cstring>

#define MV_MODULE "utf8"
#include "common/slab.h"
#include "common/vector.h"
#include "common/wordwise.h"
#include "utf8/tables.h"
#include "utf8/utf8.h"

namespace {

// The output for one input byte: up to three UTF-8 bytes in b[0..2] and their
// number in b[3].  Four bytes are stored at once and the cursor advances by
// b[3], so a step may write up to two bytes of scratch past its output.
struct Step {
    unsigned char b[4];
};
struct StepTable {
    Step step[256];
};

constexpr StepTable latin1_steps() {
    StepTable t{};
    for (int c = 0; c < 0x80; ++c) t.step[c] = {{static_cast<unsigned char>(c), 0, 0, 1}};
    for (int c = 0x80; c < 0x100; ++c)
        t.step[c] = {{static_cast<unsigned char>(0xC0 | (c >> 6)),
                      static_cast<unsigned char>(0x80 | (c & 0x3F)), 0, 2}};
    return t;
}

constexpr Step cell_step(utf8_cell cell) {
    return {{cell.b[0], cell.b[1], cell.b[2], static_cast<unsigned char>(cell.b[2] ? 3 : 2)}};
}

// base with the bytes from first on taken from a table of cells.
template <size_t N>
constexpr StepTable overlay(StepTable base, const utf8_cell (&cells)[N], int first) {
    for (size_t i = 0; i < N; ++i) base.step[first + i] = cell_step(cells[i]);
    return base;
}

constexpr StepTable overlay_bytes(StepTable base, const utf8_tables::utf8_byte_cell (&cells)[6]) {
    for (const auto &c : cells) base.step[c.byte] = cell_step(c.cell);
    return base;
}

constexpr int longest_step(const StepTable &t) {
    int longest = 0;
    for (const Step &s : t.step) longest = s.b[3] > longest ? s.b[3] : longest;
    return longest;
}

namespace tb = utf8_tables;
constexpr StepTable latin1 = latin1_steps();
constexpr StepTable iso_8859_2 = overlay(latin1, tb::iso_8859_2, 0xA0);
constexpr StepTable iso_8859_3 = overlay(latin1, tb::iso_8859_3, 0xA0);
constexpr StepTable iso_8859_4 = overlay(latin1, tb::iso_8859_4, 0xA0);
constexpr StepTable iso_8859_9 = overlay(latin1, tb::iso_8859_9, 0xC0);
constexpr StepTable iso_8859_15 = overlay(latin1, tb::iso_8859_15, 0xA4);
constexpr StepTable iso_8859_16 = overlay(latin1, tb::iso_8859_16, 0xA0);
// windows-1250 agrees with ISO-8859-2 from 0xBF up.
constexpr StepTable windows_1250 = overlay(iso_8859_2, tb::windows_1250, 0x80);
constexpr StepTable windows_1252 = overlay(latin1, tb::windows_1252, 0x80);
// windows-1254 shares the windows-1252 cells, 0x8E and 0x9E included.
constexpr StepTable windows_1254 = overlay_bytes(windows_1252, tb::windows_1254);

static_assert(latin1.step[0xE4].b[0] == 0xC3 && latin1.step[0xE4].b[1] == 0xA4);
static_assert(iso_8859_15.step[0xA4].b[3] == 3 && iso_8859_15.step[0xBF].b[1] == 0xBF);
static_assert(windows_1250.step[0xBF].b[0] == 0xC5 && windows_1250.step[0xBF].b[1] == 0xBC);
static_assert(windows_1254.step[0xDD].b[1] == 0xB0 && windows_1254.step[0xDC].b[1] == 0x9C);

enum class Method { refused, copy, stars, table };

struct Conversion {
    int charset;
    Method method;
    uint32_t room; // free bytes restored after every character
    const StepTable *steps;
    // Bytes of the longest step, worked out once here rather than over the
    // 256 steps on every call.
    int longest = steps ? longest_step(*steps) : 0;
};

// One row per charset id, in id order.
constexpr Conversion conversions[] = {
    {CHARSET_UTF8, Method::copy, 0, nullptr},
    {CHARSET_US_ASCII, Method::stars, 0, nullptr},
    {CHARSET_ISO_8859_1, Method::table, 4, &latin1},
    {CHARSET_ISO_8859_2, Method::table, 5, &iso_8859_2},
    {CHARSET_ISO_8859_3, Method::table, 5, &iso_8859_3},
    {CHARSET_ISO_8859_4, Method::table, 5, &iso_8859_4},
    {CHARSET_ISO_8859_9, Method::table, 5, &iso_8859_9},
    {CHARSET_ISO_8859_10, Method::refused, 0, nullptr},
    {CHARSET_ISO_8859_13, Method::refused, 0, nullptr},
    {CHARSET_ISO_8859_14, Method::refused, 0, nullptr},
    {CHARSET_ISO_8859_15, Method::table, 5, &iso_8859_15},
    {CHARSET_ISO_8859_16, Method::table, 5, &iso_8859_16},
    {CHARSET_WINDOWS_1250, Method::table, 5, &windows_1250},
    {CHARSET_WINDOWS_1252, Method::table, 5, &windows_1252},
    {CHARSET_WINDOWS_1254, Method::table, 5, &windows_1254},
    {CHARSET_WINDOWS_1257, Method::refused, 0, nullptr},
};

constexpr bool rows_in_id_order() {
    for (size_t i = 0; i < sizeof(conversions) / sizeof(conversions[0]); ++i)
        if (conversions[i].charset != static_cast<int>(i) + 1) return false;
    return true;
}
static_assert(sizeof(conversions) / sizeof(conversions[0]) == 16 && rows_in_id_order());
static_assert(conversions[CHARSET_ISO_8859_1 - 1].longest == 2 &&
              conversions[CHARSET_ISO_8859_15 - 1].longest == 3 && conversions[0].longest == 0);

// After every character the room holds the next one and the NUL.
constexpr bool rooms_fit_steps() {
    for (const Conversion &c : conversions)
        if (c.steps && c.room < static_cast<uint32_t>(longest_step(*c.steps)) + 1) return false;
    return true;
}
static_assert(rooms_fit_steps());

// One enlargement to capacity * 3 / 2.  A capacity that would not grow (0 or
// 1) or would not fit in 32 bits counts as a failed enlargement.
int enlarge(char **block, char **cursor, uint32_t *capacity) {
    uint64_t wanted = uint64_t{*capacity} * 3 / 2;
    if (wanted <= *capacity || wanted > UINT32_MAX) return -1;
    size_t used = static_cast<size_t>(*cursor - *block);
    char *grown = static_cast<char *>(MV_REALLOC(*block, static_cast<size_t>(wanted)));
    if (!grown) return -1;
    *block = grown;
    *cursor = grown + used;
    *capacity = static_cast<uint32_t>(wanted);
    return 0;
}

size_t free_room(char *block, char *cursor, uint32_t capacity) {
    return capacity - static_cast<size_t>(cursor - block);
}

// Copies n bytes, each from 0x80 made "*".
void copy_with_stars(unsigned char *out, const unsigned char *in, size_t n) {
    for (; n >= 8; n -= 8, in += 8, out += 8) {
        uint64_t w = mv::load_word(in);
        uint64_t mask = ((w & mv::high_bits) >> 7) * 0xFF;
        w = (w & ~mask) | (0x2A2A2A2A2A2A2A2Au & mask);
        std::memcpy(out, &w, 8);
    }
    for (; n > 0; --n, ++in) *out++ = *in < 0x80 ? *in : '*';
}

// UTF-8 and US-ASCII: room for the whole text and the NUL first, then one
// copy.  Never copies more than length bytes, so the room made is enough.
int copy_text(const char *text, bool stars, char **block, char **cursor, uint32_t *capacity,
              size_t length, unsigned *growths) {
    while (free_room(*block, *cursor, *capacity) <= length) {
        if (enlarge(block, cursor, capacity)) return 2;
        ++*growths;
    }
    size_t n = strnlen(text, length);
    auto *out = reinterpret_cast<unsigned char *>(*cursor);
    auto *in = reinterpret_cast<const unsigned char *>(text);
    if (stars)
        copy_with_stars(out, in, n);
    else
        std::memcpy(out, in, n);
    *cursor += n;
    assert(free_room(*block, *cursor, *capacity) >= 1);
    return 0;
}

unsigned char *put_step(unsigned char *out, const Step &s) {
    std::memcpy(out, s.b, 4);
    return out + s.b[3];
}

// Converts n bytes without looking at the room: the caller makes sure that
// n * longest step + 2 scratch bytes are free.  Runs of eight ASCII bytes go
// through as one word.
unsigned char *convert_run(unsigned char *out, const unsigned char *in, size_t n,
                           const StepTable &t) {
    const unsigned char *stop = in + n;
    while (stop - in >= 8) {
        uint64_t w = mv::load_word(in);
        if ((w & mv::high_bits) == 0) {
            std::memcpy(out, &w, 8);
            out += 8;
        } else {
            for (int i = 0; i < 8; ++i) out = put_step(out, t.step[in[i]]);
        }
        in += 8;
    }
    while (in < stop) out = put_step(out, t.step[*in++]);
    return out;
}

#if MV_VECTOR
// Sixteen Latin-1 bytes to UTF-8 with SSSE3 byte shuffles: each byte becomes
// the pair of its lead byte (itself below 0x80) and its trail byte, and the
// trails of the bytes below 0x80 are left out.  Without a branch on the
// bytes: in prose, blocks with and without bytes from 0x80 alternate too
// irregularly to be foreseen.  Writes up to 40 bytes from out (see
// put_kept) for at most 32.
__attribute__((target("ssse3"))) unsigned char *widen_latin1(const unsigned char *in,
                                                             unsigned char *out) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    __m128i is_high = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
    __m128i lead = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(bytes, 6), _mm_set1_epi8(3)),
                                _mm_set1_epi8(static_cast<char>(0xC0)));
    lead = _mm_or_si128(_mm_and_si128(is_high, lead), _mm_andnot_si128(is_high, bytes));
    __m128i trail = _mm_or_si128(_mm_and_si128(bytes, _mm_set1_epi8(0x3F)),
                                 _mm_set1_epi8(static_cast<char>(0x80)));
    __m128i leads = _mm_set1_epi8(-1);
    auto keep_low = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi8(leads, is_high)));
    auto keep_high = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpackhi_epi8(leads, is_high)));
    out = mv::put_kept(_mm_unpacklo_epi8(lead, trail), keep_low, out);
    return mv::put_kept(_mm_unpackhi_epi8(lead, trail), keep_high, out);
}

// Sixteen bytes at a time while 32 are left: then the room for them is at
// least 66 bytes, more than widen_latin1 writes.  Returns the new output
// position and leaves in and n on the bytes not converted.
__attribute__((target("ssse3"))) unsigned char *
widen_latin1_blocks(unsigned char *out, const unsigned char *&in, size_t &n) {
    for (; n >= 32; n -= 16, in += 16) out = widen_latin1(in, out);
    return out;
}
#endif

// convert_run for Latin-1, sixteen bytes at a time where the processor has
// SSSE3.
unsigned char *convert_latin1_run(unsigned char *out, const unsigned char *in, size_t n) {
#if MV_VECTOR
    if (mv::have_ssse3()) out = widen_latin1_blocks(out, in, n);
#endif
    return convert_run(out, in, n, latin1);
}

// Writes exactly the bytes of one step, for when the room is tight.
unsigned char *put_step_exact(unsigned char *out, const Step &s) {
    for (int i = 0; i < s.b[3]; ++i) *out++ = s.b[i];
    return out;
}

// Table charsets.  The room is restored after every character by
// utf8_buffer_reserve.  Where the free room exceeds the room by enough for k
// characters of the longest step, the next k characters cannot lead to an
// enlargement and go through convert_run (for Latin-1 convert_latin1_run) in
// one stretch; otherwise one character is written and the room reserved,
// exactly as after each one.
int convert_by_table(const char *text, const Conversion &conv, char **block, char **cursor,
                     uint32_t *capacity, unsigned *growths) {
    auto *in = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = in + std::strlen(text);
    const auto longest = static_cast<size_t>(conv.longest);
    while (in < end) {
        size_t room = free_room(*block, *cursor, *capacity);
        size_t safe = room > conv.room ? (room - conv.room) / longest : 0;
        auto *out = reinterpret_cast<unsigned char *>(*cursor);
        if (safe > 0) {
            size_t n = safe < static_cast<size_t>(end - in) ? safe : static_cast<size_t>(end - in);
            out = conv.steps == &latin1 ? convert_latin1_run(out, in, n)
                                        : convert_run(out, in, n, *conv.steps);
            *cursor = reinterpret_cast<char *>(out);
            in += n;
            assert(free_room(*block, *cursor, *capacity) >= conv.room);
            continue;
        }
        const Step &s = conv.steps->step[*in++];
        // The room left by the last reservation (at least 3 bytes, see
        // utf8_buffer_reserve) holds any one character.
        assert(room >= s.b[3]);
        *cursor = reinterpret_cast<char *>(put_step_exact(out, s));
        if (utf8_buffer_reserve(block, cursor, capacity, growths, conv.room)) return 2;
    }
    return 0;
}

} // namespace

int utf8_buffer_reserve(char **block, char **cursor, uint32_t *capacity, unsigned *growths,
                        uint32_t room) {
    if (free_room(*block, *cursor, *capacity) >= room) return 0;
    if (enlarge(block, cursor, capacity)) return -1;
    ++*growths;
    return 0;
}

bool charset_converts(int charset) {
    return charset >= 1 && charset <= 16 && conversions[charset - 1].method != Method::refused;
}

int charset_to_utf8(const char *text, int charset, char **block, char **cursor, uint32_t *capacity,
                    size_t length, unsigned *growths) {
    if (charset < 1 || charset > 16) return 1;
    const Conversion &conv = conversions[charset - 1];
    unsigned count = 0;
    int result = 1;
    switch (conv.method) {
    case Method::refused:
        return 1;
    case Method::copy:
    case Method::stars:
        result =
            copy_text(text, conv.method == Method::stars, block, cursor, capacity, length, &count);
        break;
    case Method::table:
        result = convert_by_table(text, conv, block, cursor, capacity, &count);
    }
    if (result != 0) return result;
    // Every path above leaves at least one byte free for the NUL.
    assert(free_room(*block, *cursor, *capacity) >= 1);
    **cursor = '\0';
    if (growths) *growths = count;
    return 0;
}

size_t utf8_whole_prefix(const char *text, size_t length) {
    auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t start = length;
    while (start > 0 && length - start < 3 && (byte(start - 1) & 0xC0) == 0x80) --start;
    if (start == 0) return length;
    const size_t lead = start - 1;
    return length - lead < utf8_leads.row[byte(lead)].form ? lead : length;
}
