// Internal interface of the MIME module, shared by its files and by the
// modules that decode header fields and bodies.
#ifndef MAILVIEW_SRC_MIME_DECODERS_H
#define MAILVIEW_SRC_MIME_DECODERS_H

#include <cstdint>

#include <cstddef>

#include "mailview/mime.h"

// ---- Transfer decoders -----------------------------------------------------

// Encoding classes of Content-Transfer-Encoding values (mime_get_encoding)
// are the public MIME_ENC_* numbers.

// Undoes quoted-printable.  text is NUL-terminated and only read;
// header_mode is 0 for bodies and non-zero for the "Q" encoding of encoded
// words ("_" becomes a blank, decoded CR and LF are kept).  Returns a new
// NUL-terminated text (module "mime"), released with slab_cbcontext_free, no
// longer than the input; null when the allocator gives no block.
char *mime_decode_qp(const char *text, int header_mode);

// Undoes base64.  text is NUL-terminated and only read.  Returns a new
// NUL-terminated text (module "mime"), released with slab_cbcontext_free;
// null when the allocator gives no block.
char *mime_decode_base64(const char *text);

// The same decoders into a buffer of the caller: the n bytes of text before
// its NUL (text[n] is the NUL; it may be looked at) are decoded to out, which has room for n bytes
// (quoted-printable) or n + 3 bytes (base64: at most ceil(n / 4) groups of
// three bytes, 3 * ceil(n / 4) <= n + 3, and one byte of scratch after the
// last group, which stays below n + 3).  Returns the number of bytes decoded;
// writes no NUL.
size_t mime_decode_qp_into(const char *text, size_t n, int header_mode, char *out);
size_t mime_decode_base64_into(const char *text, size_t n, char *out);

// Base64 in pieces: the group that one piece leaves unfinished goes on in
// the next, so that the pieces give, one after another, the bytes of
// decoding the whole text.  mime_decode_base64_piece decodes the n bytes at
// text (no NUL needed) to out, which has room for n + 4 bytes (with at most
// three sextets carried in, (n + 3) / 4 groups of three bytes, and one byte
// of scratch); returns the number of bytes written.  mime_finish_base64 writes
// the whole bytes of the last group to out (room for 4 bytes): 0, 1 or 2.
struct mime_base64_group {
    uint32_t bits = 0;
    unsigned count = 0;
};
size_t mime_decode_base64_piece(const char *text, size_t n, mime_base64_group *group, char *out);
size_t mime_finish_base64(const mime_base64_group *group, char *out);

// Where a piece of a quoted-printable text that should end at n may end so
// that no escape reaches beyond it (an escape reads at most three bytes after
// its "="): the least m >= n whose three bytes before are no "=", or the
// position of the text's NUL if that comes first.  n >= 1 and the text has n
// bytes or more before its NUL.
size_t mime_qp_piece_end(const char *text, size_t n);

// The encoding class named by the beginning of a Content-Transfer-Encoding
// value (NUL-terminated, not null), without regard to ASCII case.
int mime_get_encoding(const char *value);

// ---- Encoded words -----------------------------------------------------------

// Replaces the encoded words of a header value by their UTF-8 text.  text is
// NUL-terminated and writable (bytes are replaced by NUL for a while and put
// back); it is byte for byte unchanged on return.  Returns a new text (module
// "mime", released with slab_cbcontext_free), valid UTF-8 in which a decoded
// CR or LF is kept, or null for a null text, exhausted memory, or a value
// with a malformed or unconvertible word.
char *mime_decode_words(char *text);

// mime_decode_words of text (length bytes before its NUL) into a block that
// the caller keeps from one value to the next (*block null and *capacity 0 at
// first; the caller releases it in the end): the block is enlarged as needed
// and holds the decoded text after a result of 0, and *decoded_length its
// length before the NUL.  -1 for exhausted memory or a value that gives no
// result; the block, possibly moved, stays the caller's either way.
int mime_decode_words_into(char *text, size_t length, char **block, uint32_t *capacity,
                           size_t *decoded_length);

// True when mime_decode_words would give text (length bytes before its NUL)
// back unchanged (no encoded word, no white space but blanks, 8-bit bytes
// only in well-formed UTF-8), so that a caller may keep the text as it is.
// Only reads text.
bool mime_words_unchanged(const char *text, size_t length);

// ---- Multipart walk ----------------------------------------------------------

// Text kinds of displayable parts are the public MIME_TEXT_* numbers.

// Size of a delimiter buffer: "--" and a boundary of at most 127 bytes, or a
// caller's delimiter of at most 129 bytes, and a NUL.
constexpr unsigned MIME_DELIMITER_SIZE = 130;

// A walk that begins at this nesting depth or deeper does nothing: the
// top-level walk and at most 20 nested multiparts are walked.
constexpr int MIME_MAX_NESTING = 21;

// 1 when text (what follows "multipart" in a type) begins, ASCII case
// ignored, with "/mixed" or "/related"; else 0.  text is only read.
int mime_is_mixed_or_related(const char *text);

// Walks the multipart body text (NUL-terminated, writable: a charset lookup
// replaces one byte by a NUL for a while and puts it back), whose parts are
// opened by delimiter, for the first displayable part: plain text or HTML
// with a known charset and a blank line after its delimiter.  While
// *body_start is null, the first such part writes *body_start (two bytes into
// the "\r\n\r\n" that ends its header), *body_length (bytes to the next
// delimiter, 0 when none follows), *encoding (MIME_ENC_*), *kind
// (MIME_TEXT_*) and *charset (never 0).  mixed is 1 for a mixed or related
// multipart.  *attachment_state (MIME_ATTACH_*) is updated on the way and
// never reset.  Descends into nested multiparts.  Returns the position where
// the delimiter search of the last pass began (null when that was the first
// pass) if the walk ran out of delimiters or met a closing one, else null.
// Allocates nothing.
char *mime_walk_parts(char **body_start, char *text, const char *delimiter, int *body_length,
                      int *encoding, int mixed, int *kind, int *charset, int *attachment_state);

// The report of the first displayable part, with what mime_walk_parts
// writes and where the walk found the part.
struct mime_part_report {
    char *start = nullptr; // body start, null until a part is reported
    int length = 0;        // body length, 0 when no delimiter follows
    int encoding = MIME_ENC_PLAIN;
    int kind = 0;
    int charset = 0;
    // The parts the walk had opened when it reported this one, the reported
    // one included (each pass that found an opening delimiter, at every
    // nesting depth).
    size_t ordinal = 0;
    // The Content-Type that gave the part its type and charset, and the
    // value of the Content-Transfer-Encoding that gave its encoding class
    // (null when the class comes from none).  Both point into the text.
    const char *content_type = nullptr;
    const char *encoding_value = nullptr;
    // The first text part that was not reported for want of a known
    // charset, while none was reported before it: its ordinal (0: none), its
    // kind and its Content-Type.
    size_t refused_ordinal = 0;
    int refused_kind = 0;
    const char *refused_content_type = nullptr;
};

// mime_walk_parts with the report in one record: the walk writes *report
// while report->start is null, as mime_walk_parts writes its results.
char *mime_walk_parts_report(char *text, const char *delimiter, int mixed, mime_part_report *report,
                             int *attachment_state);

#endif
