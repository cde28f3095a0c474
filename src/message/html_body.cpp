// The text an HTML body shows, made a piece at a time: the converter reads
// the chosen text through a window of decoded and converted pieces and asks
// for the next one only where a search must look beyond it, so that a body
// whose shown text is complete early is decoded only that far.  A UTF-8 text
// without transfer encoding needs neither step and is read in place.  The
// malformed-input rules are those of the steps themselves.
#define MV_MODULE "mime"

#include "message/html_body.h"

#include "html/html.h"
#include "message/pieces.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"

namespace {

// Bytes of the chosen text taken for one piece.  An HTML text shows fewer
// bytes than it holds (tags, style sheets, references), so a piece is a few
// times the shown text; base64 gives three bytes for every four.
constexpr size_t kPieceBytes = 16384;
constexpr size_t kBase64PieceBytes = kPieceBytes / 3 * 4;

// The converter's window over the pieces.
class PieceWindow final : public HtmlText {
  public:
    explicit PieceWindow(TextPieces &pieces) : pieces_(pieces) {}
    // Takes the first piece; false as for more.
    bool start() { return pieces_.next() && show(); }
    bool more(const char *keep) override {
        pieces_.drop(static_cast<size_t>(keep - begin_));
        return pieces_.next() && show();
    }
    void mark() override { pieces_.mark(); }
    bool reset(uint64_t at) override { return pieces_.reset(at) && show(); }

  private:
    bool show() {
        begin_ = pieces_.text();
        end_ = begin_ + pieces_.length();
        last_ = pieces_.last();
        offset_ = pieces_.offset();
        return true;
    }
    TextPieces &pieces_;
};

} // namespace

int html_text_shown(char *text, int encoding, int charset, char **shown) {
    if (encoding == MIME_ENC_PLAIN && charset == CHARSET_UTF8) {
        *shown = html_to_text(text);
        return *shown ? 0 : -1;
    }
    size_t piece_bytes = encoding == MIME_ENC_BASE64 ? kBase64PieceBytes : kPieceBytes;
    return html_text_shown_in_pieces(text, encoding, charset, piece_bytes, shown);
}

int html_text_shown_in_pieces(char *text, int encoding, int charset, unsigned long piece_bytes,
                              char **shown) {
    TextPieces pieces(text, encoding, charset, piece_bytes);
    PieceWindow window(pieces);
    *shown = window.start() ? html_to_text(window) : nullptr;
    return *shown ? 0 : -1;
}
