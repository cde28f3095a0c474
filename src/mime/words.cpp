// Encoded words in header values: every "=?charset?X?text?=" is replaced by
// its text in UTF-8, the white space between two adjacent words is dropped,
// and the rest of the value is copied.
//
// Malformed input, as this decoder treats it:
// - All or nothing: a value with one malformed word ("=?" without the "?"
//   after the charset, a letter not followed by "?", no closing "?=") or
//   one whose charset cannot be converted gives no result (null), and the
//   caller keeps the raw value.  So does "=?" anywhere, as in "1+1=?2".
// - An unknown charset name falls back to ISO-8859-2 under the interface
//   language "pl" and ISO-8859-1 otherwise, asked again for every word.
// - A letter other than Q or B leaves the word's text converted undecoded.
// - Exhausted memory anywhere, in the Q and B decoders too, gives null.
// - Outside words: white space becomes a blank; bytes from 0x80 that form a
//   well-formed UTF-8 sequence are copied, every other such byte becomes "*",
//   so that the text outside words is always valid UTF-8.
// - Inside words: a UTF-8 word's bytes that form no well-formed sequence
//   become "*" too (after the adjacent words are joined), so the whole
//   result is valid UTF-8.  Decoded CR and LF are kept.
// The input is writable: the "?" that closes a word's text is replaced by a
// NUL while the text is decoded, and put back before the call returns.
#define MV_MODULE "mime"

#include <array>
#include <cassert>
#include <cstring>

#include "common/ctype.h"
#include "common/slab.h"
#include "common/vector.h"
#include "common/wordwise.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"
#include "velt.h"

namespace {

// The output buffer and what the adjacent-word rule needs to remember.
struct WordOutput {
    char *block;
    char *cursor;
    uint32_t capacity;
    unsigned growths;          // never read; utf8_buffer_reserve counts here
    const char *last_word_end; // input position after the last word's "?="
    size_t last_word_offset;   // cursor offset after the last word's text (the
                               // block may move, so not a pointer)
    size_t utf8_offset;        // cursor offset where the first UTF-8 word's text
                               // went, when utf8_copied
    bool have_word;
    bool utf8_copied;  // a UTF-8 word was copied unchecked
    bool blank_breaks; // decoded CR and LF become blanks
};

// Makes room free bytes behind the cursor.  One enlargement is enough for
// the rooms asked here once the block has 8 bytes, but small blocks may need
// more than one, so it asks until the room is there.
bool reserve(WordOutput &out, uint32_t room) {
    while (out.capacity - static_cast<uint32_t>(out.cursor - out.block) < room)
        if (utf8_buffer_reserve(&out.block, &out.cursor, &out.capacity, &out.growths, room) != 0)
            return false;
    return true;
}

// Copies one ordinary character at p and returns the input position after
// it, or null when the buffer cannot grow.
char *copy_ordinary(WordOutput &out, char *p) {
    auto c = static_cast<unsigned char>(*p);
    size_t length = c < 0x80 ? 1 : utf8_sequence_length(reinterpret_cast<const unsigned char *>(p));
    // The character and a closing NUL.
    if (!reserve(out, static_cast<uint32_t>((length ? length : 1) + 1))) return nullptr;
    if (length == 0) {
        *out.cursor++ = '*';
        return p + 1;
    }
    if (length == 1) {
        *out.cursor++ = mv::is_space(c) ? ' ' : static_cast<char>(c);
        return p + 1;
    }
    std::memcpy(out.cursor, p, length);
    out.cursor += length;
    return p + length;
}

// Bytes copied unchanged outside words: ASCII but the NUL, white space
// (which becomes a blank) and "=" (which may begin a word).
constexpr std::array<bool, 256> make_verbatim_table() {
    std::array<bool, 256> t{};
    for (int c = 1; c < 0x80; ++c) t[c] = !mv::is_space(static_cast<unsigned char>(c)) || c == ' ';
    t['='] = false;
    return t;
}
constexpr std::array<bool, 256> verbatim = make_verbatim_table();
static_assert(verbatim['a'] && verbatim[' '] && !verbatim['\t'] && !verbatim['='] && !verbatim[0]);
static_assert(!verbatim[0x80]);

// High bit set in every byte of w that is not simply kept as it is (the
// bytes the scans below look at one by one), and nowhere else: a byte from
// 0x80, one whose low seven bits plus 0x72 stay below 0x80 (a byte below 14:
// the NUL and white space but the blank; the control bytes below 9 just take
// the slow way), or "=" (which may begin a word).
constexpr uint64_t unkept_bytes(uint64_t w) {
    uint64_t below_14 = ~(((w & mv::every_byte(0x7F)) + mv::every_byte(0x80 - 14)) | w);
    return (w & mv::high_bits) | (below_14 & mv::high_bits) | mv::zero_bytes(w ^ mv::every_byte('='));
}
static_assert(unkept_bytes(0x6162636465666768u) == 0 && unkept_bytes(0x2020202020202020u) == 0);
static_assert(unkept_bytes(0x616263643D666768u) != 0 && unkept_bytes(0x6162630965666768u) != 0);
static_assert(unkept_bytes(0x6162636465666780u) != 0 && unkept_bytes(0x0062636465666768u) != 0);
static_assert(unkept_bytes(0x3D0D800E61000C20u) == 0x8080800000808000u);

#if MV_VECTOR
// The same test for sixteen bytes: as signed bytes, those from 0x80 are
// below 14 too.
inline bool has_unkept_byte(const char *p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i unkept = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(14)),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
    return _mm_movemask_epi8(unkept) != 0;
}
#endif

// The first byte from p on (p at most end) that unkept_bytes marks, or end,
// eight or sixteen bytes at a time, the last few read as the eight before
// end.  In a text from begin shorter than eight bytes it may stop earlier,
// where fewer than eight bytes are left; callers look at the rest one by
// one.
inline const char *first_unkept(const char *begin, const char *p, const char *end) {
#if MV_VECTOR
    // Most runs between words end within eight bytes: those are looked at
    // first, sixteen at a time only after them.
    if (end - p >= 8) {
        if (uint64_t unkept = unkept_bytes(mv::load_word(p))) return p + mv::first_marked(unkept);
        p += 8;
        while (end - p >= 16 && !has_unkept_byte(p)) p += 16;
    }
#endif
    for (; end - p >= 8; p += 8)
        if (uint64_t unkept = unkept_bytes(mv::load_word(p))) return p + mv::first_marked(unkept);
    if (p == end || end - begin < 8) return p;
    const char *last = end - 8;
    auto skipped = static_cast<unsigned>(p - last); // 1 to 7
    uint64_t unkept = mv::marks_from(unkept_bytes(mv::load_word(last)), skipped);
    return unkept ? last + mv::first_marked(unkept) : end;
}

// The first c at p or after it before end, or null: sixteen bytes a step
// where SSE2 is there, the rest by the C library.
const char *find_byte(const char *p, const char *end, char c) {
#if MV_VECTOR
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
        if (found) return p + __builtin_ctz(found);
    }
#endif
    return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// Copies the run of verbatim bytes at p (the text runs from begin to end) in
// one piece and returns the input position after it, or null when the
// buffer cannot grow.
char *copy_verbatim_run(WordOutput &out, const char *begin, char *p, const char *end) {
    char *stop = p + (first_unkept(begin, p, end) - p);
    while (verbatim[static_cast<unsigned char>(*stop)]) ++stop;
    auto length = static_cast<size_t>(stop - p);
    if (!reserve(out, static_cast<uint32_t>(length + 1))) return nullptr; // and the NUL
    std::memcpy(out.cursor, p, length);
    out.cursor += length;
    return stop;
}

bool only_space_between(const char *from, const char *to) {
    for (; from < to; ++from)
        if (!mv::is_space(static_cast<unsigned char>(*from))) return false;
    return true;
}

int fallback_charset() {
    const char *language = velt_language();
    return language && std::strcmp(language, "pl") == 0 ? CHARSET_ISO_8859_2 : CHARSET_ISO_8859_1;
}

// Charset id of the name of n bytes.
int word_charset(const char *name, size_t n) {
    int id = charset_lookup_span(name, n);
    return id ? id : fallback_charset();
}

// Room for the decoded text of a word up to this many encoded bytes on the
// stack; longer ones get a block.  Encoded words are at most 75 bytes.
constexpr size_t word_buffer_size = 256;

// True when some of the n bytes at text (at least 8) is below 14 (the NUL,
// CR and LF among them): eight at a time, the last eight overlapping the
// ones before them.
bool has_byte_below_14(const char *text, size_t n) {
    for (size_t i = 0; i + 8 < n; i += 8)
        if (mv::has_byte_below(mv::load_word(text + i), 14)) return true;
    return mv::has_byte_below(mv::load_word(text + n - 8), 14);
}

// The length of the n bytes of a word's text at text up to a NUL, which
// ends it; with blank_breaks every CR and LF before that becomes a blank.
// The bytes are looked at one by one only when some byte among them is
// below 14, which is rare.
size_t finish_word_text(char *text, size_t n, bool blank_breaks) {
    if (n >= 8 && !has_byte_below_14(text, n)) return n;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\0') return i;
        if (blank_breaks && (text[i] == '\r' || text[i] == '\n')) text[i] = ' ';
    }
    return n;
}

// Decodes the encoded text (length bytes, NUL after them) by its letter into
// out, which has room for length + 3 bytes, and returns the length of the
// word's text there (see finish_word_text), which a NUL follows.
size_t decode_word_text(const char *encoded, size_t length, bool q, bool blank_breaks,
                        char *out) {
    size_t n = q ? mime_decode_qp_into(encoded, length, 1, out)
                 : mime_decode_base64_into(encoded, length, out);
    // Base64 output stays at most length + 2 bytes, with one byte of scratch
    // after it; quoted-printable at most length bytes.
    assert(n + 1 <= length + 3);
    n = finish_word_text(out, n, blank_breaks);
    out[n] = '\0';
    return n;
}

// Decodes a Q or B word of UTF-8 text straight behind the cursor, where its
// bytes stay as they are: 0, or 2 when the buffer cannot grow.
int append_utf8_word(WordOutput &out, const char *encoded, size_t length, bool q) {
    if (length > UINT32_MAX - 3 || !reserve(out, static_cast<uint32_t>(length + 3))) return 2;
    out.cursor += decode_word_text(encoded, length, q, out.blank_breaks, out.cursor);
    return 0;
}

// Decodes the encoded text by its letter and appends it in the charset:
// the converter's result (0 on success), or 2 when the block for a long
// word's decoded text could not be had.  Converting the still encoded text
// instead would store a garbled value that looks decoded; failing keeps the
// raw value.  The text of a word with another letter is converted as it
// stands.
int append_word_text(WordOutput &out, const char *encoded, size_t length, char letter,
                     int charset) {
    bool q = letter == 'Q' || letter == 'q', b = letter == 'B' || letter == 'b';
    if ((q || b) && charset == CHARSET_UTF8) return append_utf8_word(out, encoded, length, q);
    char small[word_buffer_size];
    auto large = MV_HOLD(char, nullptr);
    char *buffer = small;
    if (length + 3 > sizeof small) {
        large.reset(static_cast<char *>(MV_MALLOC(length + 3)));
        if (!large) return 2;
        buffer = large.get();
    }
    size_t n;
    if (q || b) {
        n = decode_word_text(encoded, length, q, out.blank_breaks, buffer);
    } else {
        std::memcpy(buffer, encoded, length + 1);
        n = finish_word_text(buffer, length, out.blank_breaks);
    }
    return charset_to_utf8(buffer, charset, &out.block, &out.cursor, &out.capacity, n, nullptr);
}

// The "?=" that ends the encoded text beginning at p (the text ends at end),
// or null.
char *find_closing(char *p, const char *end) {
    while ((p = const_cast<char *>(find_byte(p, end, '?'))) && p[1] != '=') ++p;
    return p;
}

// Notes where the first UTF-8 word's text begins: the output before it is
// valid UTF-8 already, in whole characters.
void note_utf8_word(WordOutput &out) {
    if (out.utf8_copied) return;
    out.utf8_copied = true;
    out.utf8_offset = static_cast<size_t>(out.cursor - out.block);
}

// Reads the encoded word at w ("=?"; the text ends at end) and appends its
// text.  Returns the input position after its "?=", or null when the value
// gives no result.
char *decode_word(WordOutput &out, char *w, const char *end) {
    if (out.have_word && only_space_between(out.last_word_end, w))
        out.cursor = out.block + out.last_word_offset;
    if (!reserve(out, 4)) return nullptr; // one converted character and the NUL
    char *name = w + 2;
    auto *charset_end = const_cast<char *>(find_byte(name, end, '?'));
    if (!charset_end) return nullptr;
    int charset = word_charset(name, static_cast<size_t>(charset_end - name));
    // The bytes after the "?" are at most the text's NUL.
    char letter = charset_end[1];
    if (letter == '\0' || charset_end[2] != '?') return nullptr;
    char *encoded = charset_end + 3;
    char *closing = find_closing(encoded, end);
    if (!closing) return nullptr;
    if (charset == CHARSET_UTF8) note_utf8_word(out);
    int result;
    {
        mv::NulGuard end(closing);
        result =
            append_word_text(out, encoded, static_cast<size_t>(closing - encoded), letter, charset);
    }
    if (result != 0) return nullptr;
    out.have_word = true;
    out.last_word_end = closing + 2;
    out.last_word_offset = static_cast<size_t>(out.cursor - out.block);
    return closing + 2;
}

// Makes the block hold at least the first capacity for a text of n bytes.
// Worst case without encoded words: every byte copied once, and the NUL; the
// extra half is room for words whose UTF-8 grows.
bool prepare_block(size_t n, char **block, uint32_t *capacity) {
    auto first = static_cast<uint32_t>((3 * n + 3) / 2 + 1);
    if (*block && *capacity >= first) return true;
    void *grown = *block ? MV_REALLOC(*block, first) : MV_MALLOC(first);
    if (!grown) return false;
    *block = static_cast<char *>(grown);
    *capacity = first;
    return true;
}

int decode_words_into(char *text, size_t length, bool blank_breaks, char **block,
                      uint32_t *capacity, size_t *decoded_length) {
    if (!prepare_block(length, block, capacity)) return -1;
    WordOutput out{*block, *block, *capacity, 0, nullptr, 0, 0, false, false, blank_breaks};
    char *p = text;
    const char *end = text + length;
    while (p && p < end) {
        if (p[0] == '=' && p[1] == '?')
            p = decode_word(out, p, end);
        else if (verbatim[static_cast<unsigned char>(*p)])
            p = copy_verbatim_run(out, text, p, end);
        else
            p = copy_ordinary(out, p);
    }
    // The block may have moved and grown, whatever the outcome.
    *block = out.block;
    *capacity = out.capacity;
    if (!p) return -1;
    *out.cursor = '\0';
    // The text outside words and the converted charsets are valid UTF-8
    // already; UTF-8 words are checked once the whole text is there, so that
    // a character split across adjacent words stays whole.  The check starts
    // at the first of them: the text before it is whole characters.
    auto used = static_cast<size_t>(out.cursor - out.block);
    if (out.utf8_copied) utf8_make_valid_span(out.block + out.utf8_offset, used - out.utf8_offset);
    *decoded_length = used;
    return 0;
}

} // namespace

int mime_decode_words_into(char *text, size_t length, bool blank_breaks, char **block,
                           uint32_t *capacity, size_t *decoded_length) {
    return decode_words_into(text, length, blank_breaks, block, capacity, decoded_length);
}

char *mime_decode_words(char *text) {
    if (!text) return nullptr;
    char *block = nullptr;
    uint32_t capacity = 0;
    size_t decoded_length;
    if (decode_words_into(text, std::strlen(text), false, &block, &capacity, &decoded_length) == 0)
        return block;
    MV_FREE(block);
    return nullptr;
}

bool mime_words_unchanged(const char *text, size_t length) {
    const char *end = text + length;
    for (const char *p = text; (p = first_unkept(text, p, end)) < end;) {
        auto c = static_cast<unsigned char>(*p);
        if (verbatim[c]) {
            ++p;
        } else if (c == '=') {
            if (p[1] == '?') return false;
            ++p;
        } else if (c >= 0x80) {
            size_t length = utf8_sequence_length(reinterpret_cast<const unsigned char *>(p));
            if (length == 0) return false;
            p += length;
        } else {
            return false; // white space other than the blank
        }
    }
    return true;
}
