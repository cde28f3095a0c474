// Transfer decoders: quoted-printable and base64, and the classification of
// Content-Transfer-Encoding values.
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <strings.h>

#define MV_MODULE "mime"
#include "common/slab.h"
#include "mime/mime.h"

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

constexpr uint64_t repeat_byte(uint8_t b) {
    return 0x0101010101010101u * b;
}

// High bit set in every byte of x that is 0, and nowhere else.
constexpr uint64_t zero_bytes(uint64_t x) {
    return ~(((x & repeat_byte(0x7F)) + repeat_byte(0x7F)) | x | repeat_byte(0x7F));
}
static_assert(zero_bytes(0x1100FF0000000001u) == 0x0080008080808000u);

// Index, in memory order, of the first byte marked in a zero_bytes result.
inline unsigned first_marked(uint64_t marks) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<unsigned>(__builtin_ctzll(marks)) / 8;
#else
    return static_cast<unsigned>(__builtin_clzll(marks)) / 8;
#endif
}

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
    uint64_t w;
    std::memcpy(&w, in, 8);
    if (Header) w ^= ((zero_bytes(w ^ repeat_byte('_')) >> 7) * ('_' ^ ' '));
    std::memcpy(out, &w, 8);
    uint64_t equals = zero_bytes(w ^ repeat_byte('='));
    return equals ? first_marked(equals) : 8;
}

// The decoding loop: the run of other bytes up to the next "=" eight bytes
// at a time while eight are left, then the escape; the last bytes one by one.
template <bool Header>
unsigned char *decode_qp(const unsigned char *in, const unsigned char *end, unsigned char *out) {
    Cursor c{in, out};
    while (end - c.in >= 8) {
        unsigned k = copy_word<Header>(c.in, c.out);
        c = {c.in + k, c.out + k};
        if (k < 8) c = decode_escape<Header>(c, end);
    }
    while (c.in < end) {
        if (*c.in == '=') {
            c = decode_escape<Header>(c, end);
        } else {
            *c.out++ = Header && *c.in == '_' ? ' ' : *c.in;
            ++c.in;
        }
    }
    return c.out;
}

// ---- Base64 ----------------------------------------------------------------
// Malformed input: every byte outside the alphabet ("=", CR, LF, blanks and
// any other) is passed over wherever it stands; a last group of one to three
// sextets is completed with zero sextets.  Every group yields three bytes.

struct Base64Group {
    uint32_t bits = 0;
    unsigned count = 0;
};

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

// Decodes groups of four alphabet bytes as long as they come; stops before
// the first group holding any other byte.  The output position stays at most
// 3/4 of the input position; each group stores four bytes, one of scratch
// (see mime_decode_base64 for the room).
const unsigned char *decode_clean_groups(const unsigned char *in, const unsigned char *end,
                                         unsigned char *&out) {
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

} // namespace

char *mime_decode_qp(const char *text, int header_mode) {
    size_t n = std::strlen(text);
    // Every input byte yields at most one output byte, plus the NUL.
    auto *block = static_cast<unsigned char *>(MV_MALLOC(n + 1));
    if (!block) return nullptr;
    auto *in = reinterpret_cast<const unsigned char *>(text);
    unsigned char *out =
        header_mode ? decode_qp<true>(in, in + n, block) : decode_qp<false>(in, in + n, block);
    assert(out <= block + n);
    // The rest of the block is zero, as if it had been cleared beforehand.
    std::memset(out, 0, static_cast<size_t>(block + n + 1 - out));
    return reinterpret_cast<char *>(block);
}

char *mime_decode_base64(const char *text) {
    size_t n = std::strlen(text);
    // At most ceil(n / 4) groups of three bytes and the NUL: for n >= 1 that
    // is at most n + 3 (3 * ceil(n / 4) + 1 <= n + 3), and the one scratch
    // byte of a group written at input position i lies below 3i/4 + 4 <= n.
    auto *block = static_cast<unsigned char *>(MV_MALLOC(n + 3));
    if (!block) return nullptr;
    auto *in = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = in + n;
    unsigned char *out = block;
    Base64Group group;
    while (in < end) {
        if (group.count == 0) {
            // Between groups: pass over line breaks, then take clean groups.
            while (in < end && base64_ranks[*in] == not_digit) ++in;
            in = decode_clean_groups(in, end, out);
            if (in == end) break;
        }
        add_base64_byte(*in++, group, out);
    }
    if (group.count > 0) out = put_group(out, group.bits << (6 * (4 - group.count)));
    assert(out + 1 <= block + n + 3);
    // Zero from the end of the output up to n + 1 bytes, as if cleared.
    size_t used = static_cast<size_t>(out - block);
    std::memset(out, 0, used < n + 1 ? n + 1 - used : 1);
    return reinterpret_cast<char *>(block);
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
