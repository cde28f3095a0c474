// Internal interface of the charset module: charset ids, the lookup of charset
// names, and the conversion of text in a known charset to UTF-8 into a growing
// output buffer.
#ifndef MAILVIEW_SRC_UTF8_H
#define MAILVIEW_SRC_UTF8_H

#include <cstddef>
#include <cstdint>

#include "mailview/mime.h"

// ---- Charset ids -----------------------------------------------------------
// The public CHARSET_* numbers; 0 stands for a name that is not recognised,
// and for no name at all.

// The UTF-8 form of one character up to U+FFFF; the bytes the form does not
// need are 0.  Whoever writes a cell writes its first byte and each further
// byte that is not 0.
struct utf8_cell {
    unsigned char b[3];
};

// ---- Charset identification ------------------------------------------------

// The charset id of a name (NUL-terminated, only read), or 0 when no alias
// matches; null gives 0.  The part before the first ':' is compared, without
// regard to ASCII case, with the beginning of each alias in table order.
int charset_lookup(const char *name);

// The charset id named by the charset parameter of a Content-Type value, or 0
// when there is none or it is not recognised.  The text must be writable: one
// of its bytes is replaced by a NUL during the call and put back before it
// returns.  Allocates nothing.
int charset_from_content_type(char *text);

// The value of the charset parameter of a Content-Type value, as
// charset_from_content_type reads it: true with *start at its first byte and
// *end after its last (null when it opens a quotation that is not closed);
// false when the text has no charset parameter.  Only reads text.
bool charset_parameter(const char *text, const char **start, const char **end);

// ---- Output buffer and conversion to UTF-8 ---------------------------------
// An output buffer is three values the caller keeps: an allocator block, a
// write cursor inside it and the block's capacity in bytes.  The caller owns
// the block; the functions below may move it (slab_drealloc, module "utf8").

// Makes sure that at least room bytes are free behind the cursor, by at most
// one enlargement to capacity * 3 / 2, which adds one to *growths.  Returns 0
// when the room is there or one enlargement was made, -1 when the allocator
// failed (block, cursor and capacity then stay as they were).  growths must
// not be null.
int utf8_buffer_reserve(char **block, char **cursor, uint32_t *capacity, unsigned *growths,
                        uint32_t room);

// Appends the UTF-8 form of text (NUL-terminated, only read; length is the
// number of bytes before its NUL) in the given charset at the cursor, writes
// a NUL after it and leaves the cursor on that NUL.  At least 4 bytes must be
// free behind the cursor on entry (1 for an empty text).
// Returns 0 on success, storing the number of enlargements of this call in
// *growths when growths is not null; 1 when the charset has no conversion
// (nothing written); 2 when an enlargement failed: the block and capacity
// still describe a valid block, the caller's to release, holding the text
// written so far without a NUL, and the cursor is of no use.
// True when the charset id has a conversion to UTF-8 (CHARSET_UTF8 is
// copied); false for 0 and for the ids that are recognised but not
// converted.
bool charset_converts(int charset);

int charset_to_utf8(const char *text, int charset, char **block, char **cursor, uint32_t *capacity,
                    size_t length, unsigned *growths);

// ---- UTF-8 sequences ---------------------------------------------------------
// One row per byte as the first byte of a sequence.  length: bytes of a
// well-formed sequence that it begins (1 for ASCII, 0 when it begins none:
// continuation bytes, 0xC0, 0xC1 and 0xF5 and up).  second_min/second_max:
// the range of the byte after it, narrower than 0x80-0xBF after 0xE0 (no
// overlong form), 0xED (no surrogate), 0xF0 (no overlong form) and 0xF4
// (nothing above U+10FFFF).  form: bytes that the first byte's bit pattern
// announces whatever the rest (2 for 0xC0-0xDF, 3 for 0xE0-0xEF, 4 for
// 0xF0-0xF7, else 1), which is what a cut has to keep whole.
struct utf8_lead {
    uint8_t length, second_min, second_max, form;
};

// The well-formed sequences by their first byte; every other first byte
// begins none.
struct utf8_lead_range {
    uint8_t first, last, length, second_min, second_max;
};
inline constexpr utf8_lead_range utf8_lead_ranges[] = {
    {0x00, 0x7F, 1, 0x00, 0x00}, {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

struct utf8_lead_table {
    utf8_lead row[256];
};
constexpr utf8_lead_table make_utf8_lead_table() {
    utf8_lead_table t{};
    for (unsigned c = 0; c < 256; ++c)
        t.row[c].form = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    for (const utf8_lead_range &range : utf8_lead_ranges)
        for (unsigned c = range.first; c <= range.last; ++c)
            t.row[c] = {range.length, range.second_min, range.second_max, t.row[c].form};
    return t;
}
inline constexpr utf8_lead_table utf8_leads = make_utf8_lead_table();

static_assert(utf8_leads.row[0xC1].length == 0 && utf8_leads.row[0xC1].form == 2);
static_assert(utf8_leads.row[0xED].second_max == 0x9F && utf8_leads.row[0xF4].second_max == 0x8F);
static_assert(utf8_leads.row[0xF5].length == 0 && utf8_leads.row[0xF7].form == 4);
static_assert(utf8_leads.row[0xF8].form == 1 && utf8_leads.row[0x80].length == 0);

// Length of the well-formed UTF-8 sequence at p (1 for an ASCII byte, the
// NUL included), or 0 when the bytes there are not one: a byte that begins no
// sequence, an overlong form, a surrogate, a code point above U+10FFFF, or a
// sequence cut short.  Reads no byte after a NUL, which is no continuation.
inline size_t utf8_sequence_length(const unsigned char *p) {
    const utf8_lead &lead = utf8_leads.row[p[0]];
    if (lead.length <= 1) return lead.length;
    if (p[1] < lead.second_min || p[1] > lead.second_max) return 0;
    for (size_t i = 2; i < lead.length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return lead.length;
}

// Replaces every byte of text (NUL-terminated) that is not part of a
// well-formed sequence by "*", in place, so that lengths stay as they are;
// well-formed text is left byte for byte.  Each byte of a broken sequence
// counts alone: a lead byte whose sequence is cut short and the continuation
// bytes after it each become "*".
void utf8_make_valid(char *text);

// utf8_make_valid for the length bytes of text, which a NUL follows.
void utf8_make_valid_span(char *text, size_t length);

// ---- Cutting UTF-8 text -----------------------------------------------------

// The length of the first length bytes of text without a multi-byte
// character at their end that lacks some of its bytes, so that a text cut
// there ends on a whole character.  Stray continuation bytes and bytes that
// lead no sequence (0xF8 and up) are not characters to complete and stay.
size_t utf8_whole_prefix(const char *text, size_t length);

#endif
