// The chosen text of a body, transfer-decoded and converted to UTF-8 a piece
// at a time: what the plain text and the HTML text a body shows are made
// from, so that their work and memory follow the text shown and not the size
// of the body.
#ifndef MAILVIEW_SRC_MESSAGE_PIECES_H
#define MAILVIEW_SRC_MESSAGE_PIECES_H

#include <cstddef>
#include <cstdint>

#include "mime/decoders.h"

// Each piece gives, one after another, the bytes that decoding the whole
// text gives:
// - base64 carries a group begun in one piece into the next;
// - a quoted-printable piece ends where no escape reaches beyond it;
// - every charset converts one byte at a time, without state.
// A zero byte ends the text, wherever it comes from, as it ends the whole
// text.  The malformed-input rules are those of the steps themselves.
class TextPieces {
  public:
    // text: the chosen text, NUL-terminated and writable (a byte of it is
    // replaced by a NUL for the time of a conversion and put back); encoding
    // MIME_ENC_PLAIN, _BASE64 or _QP; pieces of piece_bytes (at least 1)
    // bytes of it.
    TextPieces(char *text, int encoding, int charset, size_t piece_bytes);
    ~TextPieces();
    TextPieces(const TextPieces &) = delete;
    TextPieces &operator=(const TextPieces &) = delete;

    // Appends the next piece, converted, to the text held; false when memory
    // runs out or the charset has no conversion.
    bool next();
    // The text held runs to the end of the chosen text.
    bool last() const { return last_; }
    // The text held, NUL-terminated; valid until the next call that changes
    // it.
    const char *text() const { return block_; }
    size_t length() const { return static_cast<size_t>(cursor_ - block_); }
    // The position of text() in the whole converted text.
    uint64_t offset() const { return offset_; }
    // Drops the first n bytes of the text held.
    void drop(size_t n);
    // Remembers a place at or before text() from which decoding can start
    // again; one at a time.
    void mark();
    // Holds the text from position at on (at or after text() when mark was
    // called), decoded again from the mark; false as for next.
    bool reset(uint64_t at);

  private:
    // Where a piece begins: what decoding from there needs.
    struct Checkpoint {
        char *in;
        mime_base64_group group;
        uint64_t at; // the position of the piece's first converted byte
    };

    bool reserve_decoded(size_t n);
    size_t take_piece();
    size_t decode(size_t n, char *out);

    char *in_;
    size_t piece_bytes_;
    int encoding_;
    int charset_;
    bool last_ = false;
    mime_base64_group group_;
    char *decoded_ = nullptr;
    size_t decoded_room_ = 0;
    char *block_ = nullptr; // the converted text, from the allocator
    char *cursor_ = nullptr;
    uint32_t capacity_ = 0;
    uint64_t offset_ = 0;
    Checkpoint start_of_last_; // the last piece appended
    Checkpoint before_text_;   // at or before text()
    Checkpoint marked_;
};

#endif
