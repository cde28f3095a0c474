// Transfer decoders: quoted-printable and base64, and the classification of
// Content-Transfer-Encoding values.
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <strings.h>

#define MV_MODULE "mime"
#include "common/slab.h"
#include "common/wordwise.h"
#include "common/vector.h"
#include "mime/decoders.h"

namespace {

// Marks a byte that is not a hex digit, or not in the base64 alphabet.
constexpr uint8_t not_digit = 0x80;

constexpr std::array<uint8_t, 256> make_hex_values() {
    std::array<uint8_t, 256> t{};
    for (auto &v : t) v = not_digit;
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) t['A' + c] = t['a' + c] = static_cast<uint8_t>(10 + c);
    return t;
}
constexpr std::array<uint8_t, 256> hex_values = make_hex_values();
static_assert(hex_values['9'] == 9 && hex_values['f'] == 15 && hex_values['F'] == 15);
static_assert(hex_values['G'] == not_digit && hex_values[0] == not_digit);
static_assert(hex_values[0xB0] == not_digit);

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Sextet value of each byte, not_digit outside the alphabet.
constexpr std::array<uint8_t, 256> make_base64_ranks() {
    std::array<uint8_t, 256> t{};
    for (auto &v : t) v = not_digit;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<uint8_t>(i);
    return t;
}
constexpr std::array<uint8_t, 256> base64_ranks = make_base64_ranks();
static_assert(base64_ranks['A'] == 0 && base64_ranks['a'] == 26 && base64_ranks['0'] == 52);
static_assert(base64_ranks['+'] == 62 && base64_ranks['/'] == 63);
static_assert(base64_ranks['='] == not_digit && base64_ranks['\n'] == not_digit);
static_assert(base64_ranks[0xC1] == not_digit);

// ---- Quoted-printable ------------------------------------------------------
// Malformed input:
// - "=" as the last byte ends the decoding and is not written;
// - "=" LF and "=" CR LF are soft line breaks and vanish; after "=" CR not
//   followed by LF the CR is passed over and the digits follow it;
// - an escape whose first digit is not a hex digit, or whose second is not,
//   is copied as "=" and the first digit's byte; the second digit is read
//   again as an ordinary byte;
// - lower-case hex digits are accepted; bytes from 0x80 are no hex digits;
// - body mode drops decoded CR and LF (=0D, =0A); header mode keeps them.

// Read and write positions of a decoding loop.
struct Cursor {
    const unsigned char *in;
    unsigned char *out;
};

// Decodes the escape whose "=" is at c.in, for the forms other than "=" and
// two hex digits.  Reads no further than the text's NUL at end: a second
// digit is only read after a first that is a hex digit, and so not the NUL.
Cursor decode_odd_escape(Cursor c, const unsigned char *end, bool header) {
    const unsigned char *p = c.in;
    if (p + 1 == end) return {end, c.out};
    const unsigned char *digit = p + 1;
    if (*digit == '\n') return {p + 2, c.out};
    if (*digit == '\r') {
        if (p[2] == '\n') return {p + 3, c.out};
        ++digit;
    }
    unsigned high = hex_values[digit[0]];
    unsigned low = high == not_digit ? not_digit : hex_values[digit[1]];
    if (low == not_digit) {
        c.out[0] = '=';
        c.out[1] = digit[0];
        return {digit + 1, c.out + 2};
    }
    auto byte = static_cast<unsigned char>(high << 4 | low);
    if (header || (byte != '\n' && byte != '\r')) *c.out++ = byte;
    return {digit + 2, c.out};
}

// Decodes the escape whose "=" is at c.in.  "=" and two hex digits, by far
// the most frequent form, is done here.
template <bool Header> inline Cursor decode_escape(Cursor c, const unsigned char *end) {
    unsigned high = hex_values[c.in[1]];
    // c.in[1] is then a hex digit, not the NUL, so c.in[2] is inside the text.
    unsigned low = high == not_digit ? not_digit : hex_values[c.in[2]];
    if (low == not_digit) return decode_odd_escape(c, end, Header);
    auto byte = static_cast<unsigned char>(high << 4 | low);
    *c.out = byte;
    return {c.in + 3, c.out + (Header || (byte != '\n' && byte != '\r'))};
}

// Copies the eight bytes at in to out, "_" made a blank in header mode, and
// returns how many of them come before the first "=" (8 when there is none).
// out may lag behind in, never run ahead of it, so all eight fit.
template <bool Header> inline unsigned copy_word(const unsigned char *in, unsigned char *out) {
    uint64_t w = mv::load_word(in);
    if (Header) w ^= ((mv::zero_bytes(w ^ mv::every_byte('_')) >> 7) * ('_' ^ ' '));
    std::memcpy(out, &w, 8);
    uint64_t equals = mv::zero_bytes(w ^ mv::every_byte('='));
    return equals ? mv::first_marked(equals) : 8;
}

// Decodes the byte or the escape at c.in.
template <bool Header> inline Cursor decode_next(Cursor c, const unsigned char *end) {
    if (*c.in == '=') return decode_escape<Header>(c, end);
    *c.out = Header && *c.in == '_' ? ' ' : *c.in;
    return {c.in + 1, c.out + 1};
}

#if MV_VECTOR
// Each byte's value as a hex digit (anything where it is none) and the bits
// of the bytes that are hex digits.
struct HexDigits {
    __m128i value;
    unsigned valid;
};
inline HexDigits hex_digits(__m128i bytes) {
    __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    __m128i value = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                 _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    return {value, static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)))};
}

inline unsigned equal_bits(__m128i bytes, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

// Decodes the sixteen bytes at in when every "=" among them begins an escape
// of two hex digits (in body mode not of CR or LF) or a soft line break ("="
// LF or "=" CR LF); returns false, and changes nothing, for any other block.
// Escapes and breaks may end in the next block: carry marks the bytes at the
// start of a block that the block before has taken (bit 0 the first), in
// and out.  Reads 18 bytes and writes up to 24 from out, whose offset in the
// output is at most in's in the input: every byte written stands for at
// least one byte taken.
template <bool Header>
__attribute__((target("ssse3"))) bool decode_block(const unsigned char *in, unsigned &carry,
                                                   unsigned char *&out) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 1));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2));
    HexDigits high = hex_digits(first), low = hex_digits(second);
    __m128i decoded = _mm_or_si128(
        _mm_and_si128(_mm_slli_epi16(high.value, 4), _mm_set1_epi8(static_cast<char>(0xF0))),
        low.value);
    unsigned equals = equal_bits(bytes, '=');
    unsigned escapes = equals & high.valid & low.valid;
    unsigned lf_breaks = equals & equal_bits(first, '\n');
    unsigned crlf_breaks = equals & equal_bits(first, '\r') & equal_bits(second, '\n');
    unsigned dropped =
        Header ? 0 : escapes & (equal_bits(decoded, '\n') | equal_bits(decoded, '\r'));
    if ((escapes | lf_breaks | crlf_breaks) != equals || dropped) return false;
    unsigned taken = (equals << 1) | ((escapes | crlf_breaks) << 2) | lf_breaks | crlf_breaks;
    unsigned keep = ~(taken | carry) & 0xFFFF;
    carry = taken >> 16;
    if (Header) {
        __m128i underscores = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
        bytes = _mm_xor_si128(bytes, _mm_and_si128(underscores, _mm_set1_epi8('_' ^ ' ')));
    }
    __m128i at_equals = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('='));
    bytes = _mm_or_si128(_mm_and_si128(at_equals, decoded), _mm_andnot_si128(at_equals, bytes));
    out = mv::put_kept(bytes, keep, out);
    return true;
}

// Blocks of sixteen bytes while 32 are left, on processors with SSSE3.  A
// block that decode_block refuses is decoded byte by byte, from the first
// byte not taken by the block before up to the block's end or the end of
// the escape that crosses it.  The writes of a block end by c.in + 24.
template <bool Header>
__attribute__((target("ssse3"))) Cursor decode_qp_blocks(Cursor c, const unsigned char *end) {
    unsigned carry = 0;
    while (end - c.in >= 32) {
        if (decode_block<Header>(c.in, carry, c.out)) {
            c.in += 16;
            continue;
        }
        const unsigned char *stop = c.in + 16;
        c.in += (carry & 1) + (carry >> 1);
        carry = 0;
        while (c.in < stop) c = decode_next<Header>(c, end);
    }
    c.in += (carry & 1) + (carry >> 1);
    return c;
}
#endif

// The decoding loop: sixteen-byte blocks where the processor has them; then
// the run of other bytes up to the next "=" eight bytes at a time while
// eight are left, then the escape; the last bytes one by one.
template <bool Header>
unsigned char *decode_qp(const unsigned char *in, const unsigned char *end, unsigned char *out) {
    Cursor c{in, out};
#if MV_VECTOR
    if (mv::have_ssse3()) c = decode_qp_blocks<Header>(c, end);
#endif
    while (end - c.in >= 8) {
        unsigned k = copy_word<Header>(c.in, c.out);
        c = {c.in + k, c.out + k};
        if (k < 8) c = decode_escape<Header>(c, end);
    }
    while (c.in < end) c = decode_next<Header>(c, end);
    return c.out;
}

// ---- Base64 ----------------------------------------------------------------
// Malformed input: every byte outside the alphabet ("=", CR, LF, blanks and
// any other) is passed over wherever it stands, so "=" ends nothing.  A last
// group of two or three sextets writes only its whole bytes (one or two) and
// drops its spare bits, which encoders do not always leave at zero; a lone
// last sextet, less than one byte, writes nothing.

using Base64Group = mime_base64_group;

// Writes the 24 bits of a group as three bytes, most significant first, with
// one byte of scratch after them.
inline unsigned char *put_group(unsigned char *out, uint32_t bits) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t bytes = __builtin_bswap32(bits << 8);
#else
    uint32_t bytes = bits << 8;
#endif
    std::memcpy(out, &bytes, 4);
    return out + 3;
}

// Shift that puts a byte at output position k (0 to 3) of a 32-bit word
// stored to memory as it is.
constexpr unsigned byte_shift(unsigned k) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return 8 * k;
#else
    return 24 - 8 * k;
#endif
}

// For the sextet at position j of a group: the bits it contributes to the
// three output bytes, already in their places in the stored word, or a mark
// in the fourth byte for a byte outside the alphabet.  OR-ing the four
// entries of a clean group gives the group's output word; any mark shows.
using GroupTable = std::array<uint32_t, 256>;
constexpr uint32_t group_mark = uint32_t{1} << byte_shift(3);

constexpr GroupTable make_group_table(unsigned j) {
    GroupTable t{};
    for (int c = 0; c < 256; ++c) {
        uint32_t rank = base64_ranks[c];
        if (rank == not_digit) {
            t[c] = group_mark;
            continue;
        }
        uint32_t bits = rank << (18 - 6 * j); // the group's 24 bits
        t[c] = (bits >> 16 & 0xFF) << byte_shift(0) | (bits >> 8 & 0xFF) << byte_shift(1) |
               (bits & 0xFF) << byte_shift(2);
    }
    return t;
}
constexpr GroupTable group_tables[4] = {make_group_table(0), make_group_table(1),
                                        make_group_table(2), make_group_table(3)};
static_assert((group_tables[0]['B'] | group_tables[1]['A'] | group_tables[2]['A'] |
               group_tables[3]['A']) == uint32_t{4} << byte_shift(0));
static_assert((group_tables[3]['='] & group_mark) && !(group_tables[3]['/'] & group_mark));

// The output word of the group of four bytes at in, with group_mark set when
// any of them is outside the alphabet.
inline uint32_t group_word(const unsigned char *in) {
    return group_tables[0][in[0]] | group_tables[1][in[1]] | group_tables[2][in[2]] |
           group_tables[3][in[3]];
}

#if MV_VECTOR
// Sixteen base64 bytes at a time with byte shuffles, on processors with
// SSSE3 (checked at run time).  The high nibble of each byte picks a set of
// low nibbles that are in the alphabet (valid_by_low & valid_by_high is zero
// exactly for the alphabet's bytes) and the offset that takes the byte to its
// sextet; "/" shares its high nibble with "+" and gets its own offset.
// Sextets are merged pairwise into 12-bit and then 24-bit groups, whose three
// bytes a last shuffle puts in order.  Stores sixteen bytes at out and
// returns the position of the first byte outside the alphabet, 16 when there
// is none; only the bytes of the groups before that byte count.
__attribute__((target("ssse3"))) inline unsigned decode_block16(const unsigned char *in,
                                                                unsigned char *out) {
    const __m128i valid_by_low = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i valid_by_high = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    __m128i high = _mm_and_si128(_mm_srli_epi32(bytes, 4), nibble);
    __m128i low = _mm_and_si128(bytes, nibble);
    __m128i bad =
        _mm_and_si128(_mm_shuffle_epi8(valid_by_low, low), _mm_shuffle_epi8(valid_by_high, high));
    __m128i slash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'));
    __m128i sextets = _mm_add_epi8(bytes, _mm_shuffle_epi8(offsets, _mm_add_epi8(high, slash)));
    __m128i pairs = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
    __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    __m128i packed = _mm_shuffle_epi8(
        groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), packed);
    // Bit i set for a byte outside the alphabet; bit 16 stops the count.
    unsigned outside =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128()))) |
        0x10000u;
    return static_cast<unsigned>(__builtin_ctz(outside));
}

// Decodes blocks of sixteen bytes as long as they are all in the alphabet.
// A block that is not gives its clean groups; when its first byte outside
// the alphabet begins a group, the bytes outside the alphabet there are
// passed over (as between any two groups) and the blocks go on.  Each block
// stores sixteen bytes for its twelve: with the output position at most 3/4
// of the input position k and k + 16 <= n, the store ends by n.
__attribute__((target("ssse3"))) const unsigned char *
decode_clean_blocks(const unsigned char *in, const unsigned char *end, unsigned char *&out) {
    unsigned char *at = out;
    while (end - in >= 16) {
        unsigned first = decode_block16(in, at);
        // Constant steps while the blocks are clean keep the next load from
        // waiting for this block's check.
        if (first == 16) {
            in += 16;
            at += 12;
            continue;
        }
        in += first / 4 * 4;
        at += first / 4 * 3;
        if (first % 4 != 0) break;
        while (in < end && base64_ranks[*in] == not_digit) ++in;
    }
    out = at;
    return in;
}

#endif

// Decodes groups of four alphabet bytes as long as they come; stops before
// the first group holding any other byte.  The output position stays at most
// 3/4 of the input position; each group stores four bytes, one of scratch
// (see mime_decode_base64 for the room).
const unsigned char *decode_clean_groups(const unsigned char *in, const unsigned char *end,
                                         unsigned char *&out) {
#if MV_VECTOR
    if (mv::have_ssse3()) in = decode_clean_blocks(in, end, out);
#endif
    for (; end - in >= 8; in += 8) {
        uint32_t first = group_word(in), second = group_word(in + 4);
        if ((first | second) & group_mark) break;
        std::memcpy(out, &first, 4);
        std::memcpy(out + 3, &second, 4);
        out += 6;
    }
    for (; end - in >= 4; in += 4) {
        uint32_t word = group_word(in);
        if (word & group_mark) break;
        std::memcpy(out, &word, 4);
        out += 3;
    }
    return in;
}

// Adds one byte to the group by the lenient rules; a full group is written.
inline void add_base64_byte(unsigned char c, Base64Group &g, unsigned char *&out) {
    uint8_t rank = base64_ranks[c];
    if (rank == not_digit) return;
    g.bits = g.bits << 6 | rank;
    if (++g.count == 4) {
        out = put_group(out, g.bits);
        g = Base64Group{};
    }
}

// Decodes [in, end) to out, going on with the group begun before.
unsigned char *decode_base64(const unsigned char *in, const unsigned char *end, unsigned char *out,
                             Base64Group &group) {
    while (in < end) {
        if (group.count == 0) {
            // Between groups: pass over line breaks, then take clean groups.
            while (in < end && base64_ranks[*in] == not_digit) ++in;
            in = decode_clean_groups(in, end, out);
            if (in == end) break;
        }
        add_base64_byte(*in++, group, out);
    }
    return out;
}

// The last group's whole bytes: one for two sextets, two for three, none for
// a lone sextet; the spare bits are dropped.  Stores four bytes (scratch
// after the written ones).
unsigned char *finish_base64(const Base64Group &group, unsigned char *out) {
    if (group.count < 2) return out;
    put_group(out, group.bits << (6 * (4 - group.count)));
    return out + (group.count - 1);
}

} // namespace

size_t mime_decode_qp_into(const char *text, size_t n, int header_mode, char *out) {
    auto *in = reinterpret_cast<const unsigned char *>(text);
    auto *start = reinterpret_cast<unsigned char *>(out);
    unsigned char *end =
        header_mode ? decode_qp<true>(in, in + n, start) : decode_qp<false>(in, in + n, start);
    assert(end <= start + n);
    return static_cast<size_t>(end - start);
}

char *mime_decode_qp(const char *text, int header_mode) {
    size_t n = std::strlen(text);
    // Every input byte yields at most one output byte, plus the NUL.
    auto *block = static_cast<char *>(MV_MALLOC(n + 1));
    if (!block) return nullptr;
    size_t used = mime_decode_qp_into(text, n, header_mode, block);
    // The rest of the block is zero, as if it had been cleared beforehand.
    std::memset(block + used, 0, n + 1 - used);
    return block;
}

size_t mime_decode_base64_into(const char *text, size_t n, char *out) {
    auto *in = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = in + n;
    auto *start = reinterpret_cast<unsigned char *>(out);
    Base64Group group;
    unsigned char *cursor = finish_base64(group, decode_base64(in, end, start, group));
    assert(cursor + 1 <= start + n + 3);
    return static_cast<size_t>(cursor - start);
}

char *mime_decode_base64(const char *text) {
    size_t n = std::strlen(text);
    // See mime_decode_base64_into for the room of n + 3 bytes.
    auto *block = static_cast<char *>(MV_MALLOC(n + 3));
    if (!block) return nullptr;
    size_t used = mime_decode_base64_into(text, n, block);
    // Zero from the end of the output up to n + 1 bytes, as if cleared.
    std::memset(block + used, 0, used < n + 1 ? n + 1 - used : 1);
    return block;
}

size_t mime_decode_base64_piece(const char *text, size_t n, mime_base64_group *group, char *out) {
    auto *in = reinterpret_cast<const unsigned char *>(text);
    auto *start = reinterpret_cast<unsigned char *>(out);
    unsigned char *cursor = decode_base64(in, in + n, start, *group);
    assert(cursor + 1 <= start + n + 4);
    return static_cast<size_t>(cursor - start);
}

size_t mime_finish_base64(const mime_base64_group *group, char *out) {
    auto *start = reinterpret_cast<unsigned char *>(out);
    return static_cast<size_t>(finish_base64(*group, start) - start);
}

size_t mime_qp_piece_end(const char *text, size_t n) {
    assert(n >= 1);
    size_t m = n;
    auto escape_open = [text](size_t at) {
        return text[at - 1] == '=' || (at >= 2 && text[at - 2] == '=') ||
               (at >= 3 && text[at - 3] == '=');
    };
    while (text[m] != '\0' && escape_open(m)) ++m;
    return m;
}

int mime_get_encoding(const char *value) {
    struct Name {
        const char *text;
        int encoding;
    };
    static constexpr Name names[] = {
        {"base64", MIME_ENC_BASE64}, {"quoted-printable", MIME_ENC_QP}, {"7bit", MIME_ENC_PLAIN},
        {"8bit", MIME_ENC_PLAIN},    {"binary", MIME_ENC_PLAIN},
    };
    for (const Name &name : names)
        if (strncasecmp(value, name.text, std::strlen(name.text)) == 0) return name.encoding;
    return MIME_ENC_OTHER;
}
