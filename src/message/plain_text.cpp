// The text a plain body shows, made a piece at a time.
//
// A piece of the chosen text is transfer-decoded and converted to UTF-8 (see
// TextPieces), its character references are replaced and its lines tidied,
// and the pieces stop once the tidied text is longer than the cut: the work
// and the memory follow the text shown, not the size of the body.  Each step
// gives, piece after piece, the bytes it gives for the whole text:
// - a character reference reads at most ten bytes after its "&", so the last
//   ten bytes of converted text wait for the next piece;
// - tidying never takes back a byte it has written.
// The malformed-input rules are those of the steps themselves.
#define MV_MODULE "mime"

#include "message/plain_text.h"

#include "message/pieces.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/slab.h"
#include "html/html.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"

namespace {

// Bytes of the chosen text taken for one piece: a little more than the
// shown text needs, so that one piece mostly completes it and little is
// decoded and converted beyond it.  A plain or quoted-printable text gives
// at most one byte for each of its bytes, base64 three for every four.
constexpr size_t kPieceBytes = 4608;
constexpr size_t kBase64PieceBytes = kPieceBytes / 3 * 4;
static_assert(kPieceBytes > kPlainTextLimit + 1 && kBase64PieceBytes / 4 * 3 > kPlainTextLimit + 1,
              "a piece's decoded bytes can make the shown text complete");
// A character reference reads at most this many bytes after its "&".
constexpr size_t kReferenceReach = 10;

// The tidied text, up to a byte or two past the cut (those tell that it is
// cut).  Tidying: white space (blank, tab, CR) at the start of every line
// after the first goes, every run of empty lines becomes one empty line, and
// nothing is kept after the last line feed.
class TidyText {
  public:
    // Takes the next byte, references replaced; false once the text is
    // complete (a zero byte ended it, or it is longer than the cut).
    bool put(char c) {
        if (c == '\0') {
            ended_ = true;
            return false;
        }
        if (c == '\n') {
            if (line_start_)
                pending_ = true;
            else {
                write(c);
                line_start_ = true;
            }
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (!line_start_) write(c);
        } else {
            if (pending_) write('\n');
            write(c);
            line_start_ = pending_ = false;
        }
        return !complete();
    }
    // Takes the longest run at the head of the n bytes at p that put would
    // take byte by byte without anything but copying or dropping it: at the
    // start of a line its white space and line feeds (which only hold one
    // line feed back), within a line every byte but a line feed, a zero byte
    // and the "&" that may begin a reference, up to the byte that makes the
    // text complete.  Returns the bytes taken.
    size_t put_run(const char *p, size_t n) {
        if (complete()) return 0;
        size_t k = 0;
        if (line_start_) {
            for (; k < n && (p[k] == ' ' || p[k] == '\t' || p[k] == '\r' || p[k] == '\n'); ++k)
                if (p[k] == '\n') pending_ = true;
            return k;
        }
        // Within a line nothing is pending; the text is complete once it
        // holds kPlainTextLimit + 1 bytes.
        size_t room = kPlainTextLimit + 1 - length_;
        size_t most = n < room ? n : room;
        while (k < most && p[k] != '\n' && p[k] != '&' && p[k] != '\0') ++k;
        std::memcpy(text_ + length_, p, k);
        length_ += k;
        return k;
    }
    bool complete() const { return ended_ || length_ > kPlainTextLimit; }
    // A new block holding the text, cut on a whole character when it is
    // longer than the cut; null when memory runs out.
    char *copy() const {
        size_t n = length_ > kPlainTextLimit ? utf8_whole_prefix(text_, kPlainTextLimit) : length_;
        return MV_STRNDUP(text_, n);
    }

  private:
    void write(char c) {
        // put writes at most two bytes and is called only while length_ is
        // at most the cut: the text stays within kPlainTextLimit + 2.
        assert(length_ < sizeof text_);
        text_[length_++] = c;
    }
    char text_[kPlainTextLimit + 2];
    size_t length_ = 0;
    bool line_start_ = false; // the last byte written was a line feed
    bool pending_ = false;    // a line feed was held back
    bool ended_ = false;
};

// Hands the n bytes of converted text at text (a NUL after them) to the
// tidied text with their character references replaced.  Unless the text is
// at its end (last), the last kReferenceReach bytes are left for the next
// piece, since a reference that begins there may read beyond them.  Returns
// the number of bytes taken.
size_t replace_references(const char *text, size_t n, bool last, TidyText &out) {
    size_t stop = last ? n : (n > kReferenceReach ? n - kReferenceReach : 0);
    size_t i = 0;
    while (i < stop && !out.complete()) {
        if (size_t run = out.put_run(text + i, stop - i)) {
            i += run;
            continue;
        }
        unsigned char cell[3];
        int consumed = 0;
        if (text[i] == '&' && text[i + 1] != '\0' &&
            html_read_reference(text + i + 1, &consumed, cell) == 0) {
            // A user of a cell writes its first byte and each further one
            // that is not 0.
            if (out.put(static_cast<char>(cell[0])) && cell[1] &&
                out.put(static_cast<char>(cell[1])) && cell[2])
                out.put(static_cast<char>(cell[2]));
            i += 1 + static_cast<size_t>(consumed);
            continue;
        }
        out.put(text[i++]);
    }
    return i;
}

} // namespace

int plain_text_shown(char *text, int encoding, int charset, char **shown) {
    size_t piece_bytes = encoding == MIME_ENC_BASE64 ? kBase64PieceBytes : kPieceBytes;
    return plain_text_shown_in_pieces(text, encoding, charset, piece_bytes, shown);
}

int plain_text_shown_in_pieces(char *text, int encoding, int charset, unsigned long piece_bytes,
                               char **shown) {
    assert(piece_bytes >= 1);
    TextPieces pieces(text, encoding, charset, piece_bytes);
    TidyText tidy;
    do {
        if (!pieces.next()) return -1;
        pieces.drop(replace_references(pieces.text(), pieces.length(), pieces.last(), tidy));
    } while (!pieces.last() && !tidy.complete());
    *shown = tidy.copy();
    return *shown ? 0 : -1;
}
