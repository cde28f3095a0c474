// Internal interface of the charset module: charset ids, the lookup of charset
// names, and the conversion of text in a known charset to UTF-8 into a growing
// output buffer.
#ifndef MAILVIEW_SRC_UTF8_H
#define MAILVIEW_SRC_UTF8_H

#include <cstddef>
#include <cstdint>

// ---- Charset ids -----------------------------------------------------------
// 0 stands for a name that is not recognised, and for no name at all.

constexpr int CHARSET_UTF8 = 1;
constexpr int CHARSET_US_ASCII = 2;
constexpr int CHARSET_ISO_8859_1 = 3;
constexpr int CHARSET_ISO_8859_2 = 4;
constexpr int CHARSET_ISO_8859_3 = 5;
constexpr int CHARSET_ISO_8859_4 = 6;
constexpr int CHARSET_ISO_8859_9 = 7;
constexpr int CHARSET_ISO_8859_10 = 8;
constexpr int CHARSET_ISO_8859_13 = 9;
constexpr int CHARSET_ISO_8859_14 = 10;
constexpr int CHARSET_ISO_8859_15 = 11;
constexpr int CHARSET_ISO_8859_16 = 12;
constexpr int CHARSET_WINDOWS_1250 = 13;
constexpr int CHARSET_WINDOWS_1252 = 14;
constexpr int CHARSET_WINDOWS_1254 = 15;
constexpr int CHARSET_WINDOWS_1257 = 16;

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
int charset_to_utf8(const char *text, int charset, char **block, char **cursor, uint32_t *capacity,
                    size_t length, unsigned *growths);

// ---- Cutting UTF-8 text -----------------------------------------------------

// The length of the first length bytes of text without a multi-byte
// character at their end that lacks some of its bytes, so that a text cut
// there ends on a whole character.  Stray continuation bytes and bytes that
// lead no sequence (0xF8 and up) are not characters to complete and stay.
size_t utf8_whole_prefix(const char *text, size_t length);

#endif
