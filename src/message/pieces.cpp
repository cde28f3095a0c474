// The chosen text of a body, transfer-decoded and converted a piece at a
// time into a block that holds what its reader has not yet dropped.
#define MV_MODULE "mime"

#include "message/pieces.h"

#include <cassert>
#include <cstring>

#include "common/slab.h"
#include "utf8/utf8.h"

namespace {

// Room for a decoded piece beyond its n bytes: quoted-printable decodes to
// at most n bytes; base64, with at most three sextets carried in and its
// last group completed, to at most (n + 6) / 4 groups of three bytes, and
// 3 * (n + 6) / 4 <= n + 5; then one byte of scratch and the NUL.
constexpr size_t kDecodedRoom = 7;

} // namespace

TextPieces::TextPieces(char *text, int encoding, int charset, size_t piece_bytes)
    : in_(text), piece_bytes_(piece_bytes), encoding_(encoding),
      charset_(charset), start_of_last_{text, {}, 0}, before_text_(start_of_last_),
      marked_(start_of_last_) {
    assert(piece_bytes >= 1);
}

TextPieces::~TextPieces() {
    MV_FREE(decoded_);
    MV_FREE(block_);
}

void TextPieces::drop(size_t n) {
    size_t kept = length() - n;
    std::memmove(block_, block_ + n, kept + 1); // the NUL too
    cursor_ = block_ + kept;
    offset_ += n;
    if (offset_ >= start_of_last_.at) before_text_ = start_of_last_;
}

void TextPieces::mark() {
    marked_ = before_text_;
}

bool TextPieces::reset(uint64_t at) {
    assert(at >= marked_.at && block_);
    in_ = marked_.in;
    group_ = marked_.group;
    last_ = false;
    cursor_ = block_;
    *cursor_ = '\0';
    offset_ = marked_.at;
    start_of_last_ = before_text_ = marked_;
    for (;;) {
        if (!next()) return false;
        auto wanted = static_cast<size_t>(at - offset_);
        if (wanted <= length()) {
            drop(wanted);
            return true;
        }
        assert(!last_);
        drop(length());
    }
}

bool TextPieces::reserve_decoded(size_t n) {
    if (n + kDecodedRoom <= decoded_room_) return true;
    auto *bigger = static_cast<char *>(MV_REALLOC(decoded_, n + kDecodedRoom));
    if (!bigger) return false;
    decoded_ = bigger;
    decoded_room_ = n + kDecodedRoom;
    return true;
}

// The length of the next piece of the chosen text; sets last_ when it runs
// to the end.
size_t TextPieces::take_piece() {
    size_t n = strnlen(in_, piece_bytes_);
    if (in_[n] != '\0' && encoding_ == MIME_ENC_QP) n = mime_qp_piece_end(in_, n);
    last_ = in_[n] == '\0';
    return n;
}

// Transfer-decodes the n bytes at in_ to out; returns the bytes written.
size_t TextPieces::decode(size_t n, char *out) {
    if (encoding_ == MIME_ENC_QP) return mime_decode_qp_into(in_, n, 0, out);
    size_t used = mime_decode_base64_piece(in_, n, &group_, out);
    return last_ ? used + mime_finish_base64(&group_, out + used) : used;
}

bool TextPieces::next() {
    start_of_last_ = Checkpoint{in_, group_, offset_ + length()};
    size_t n = take_piece();
    if (!block_) {
        // About one and a half times the first piece (or the piece size,
        // which a quoted-printable piece may pass), which the conversion
        // seldom enlarges; at least the 4 bytes it needs free.
        size_t first = n < piece_bytes_ ? n : piece_bytes_;
        capacity_ = static_cast<uint32_t>((3 * (first + 1)) / 2 + 4);
        block_ = cursor_ = static_cast<char *>(MV_MALLOC(capacity_));
        if (!block_) return false;
        *cursor_ = '\0';
    }
    const char *bytes = in_;
    size_t count = n;
    if (encoding_ != MIME_ENC_PLAIN) {
        if (!reserve_decoded(n)) return false;
        count = decode(n, decoded_);
        assert(count + 2 <= decoded_room_);
        // A zero byte ends the decoded text.
        if (const void *zero = std::memchr(decoded_, '\0', count)) {
            count = static_cast<size_t>(static_cast<const char *>(zero) - decoded_);
            last_ = true;
        }
        decoded_[count] = '\0';
        bytes = decoded_;
    }
    // The conversion reads up to a NUL: a raw piece is ended by one for the
    // time of the conversion.
    mv::NulGuard piece_end(bytes == in_ && !last_ ? in_ + n : nullptr);
    in_ += n;
    unsigned growths = 0;
    if (utf8_buffer_reserve(&block_, &cursor_, &capacity_, &growths, 4) != 0) return false;
    return charset_to_utf8(bytes, charset_, &block_, &cursor_, &capacity_, count, nullptr) == 0;
}
