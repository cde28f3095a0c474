// The chosen text of a body decoded whole, the plain way, as the reference
// that the tests of the bodies made a piece at a time compare with: transfer
// decoding of the whole text, then conversion of all of it to UTF-8; and
// the comparison of the two over encodings, charsets and piece sizes.
#ifndef MAILVIEW_TESTS_WHOLE_TEXT_H
#define MAILVIEW_TESTS_WHOLE_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_controls.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"

namespace whole {

// The text transfer-decoded and converted, up to its first zero byte; none
// when the charset has no conversion.
inline std::optional<std::string> converted(const std::string &text, int encoding, int charset) {
    char *decoded = encoding == MIME_ENC_BASE64 ? mime_decode_base64(text.c_str())
                    : encoding == MIME_ENC_QP   ? mime_decode_qp(text.c_str(), 0)
                                                : slab_dstrdup(text.c_str(), "test", __LINE__);
    std::string bytes = decoded; // up to the first zero byte
    slab_cbcontext_free(decoded, "test", __LINE__);
    uint32_t capacity = static_cast<uint32_t>(3 * (bytes.size() + 1) / 2 + 1);
    char *block = static_cast<char *>(slab_dmalloc(capacity, "test", __LINE__));
    char *cursor = block;
    int result =
        charset_to_utf8(bytes.c_str(), charset, &block, &cursor, &capacity, bytes.size(), nullptr);
    std::optional<std::string> text_converted;
    if (result == 0) text_converted = std::string(block);
    slab_cbcontext_free(block, "test", __LINE__);
    return text_converted;
}

// Base64 of bytes, in lines of 76 characters.
inline std::string base64_of(const std::string &bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
        if (i % 57 == 54) out += "\r\n";
    }
    return out;
}

inline std::string show(const std::optional<std::string> &text) {
    return text ? "\"" + *text + "\"" : "(fails)";
}

// Compares in_pieces(text, encoding, charset, piece) with
// whole_text(text, encoding, charset) for plain, base64 and quoted-printable
// text, every charset and every piece size given (none: the text cannot be
// decoded); reports the first three differences and any block left behind,
// and returns the number of differences.
template <class Whole, class Pieces>
int compare_pieces(const std::string &text, const std::vector<int> &charsets,
                   const std::vector<size_t> &piece_sizes, const char *note, Whole whole_text,
                   Pieces in_pieces) {
    int differences = 0;
    long live = slab_test_live_blocks();
    for (int encoding : {MIME_ENC_PLAIN, MIME_ENC_BASE64, MIME_ENC_QP})
        for (int charset : charsets) {
            std::optional<std::string> expected = whole_text(text, encoding, charset);
            for (size_t piece : piece_sizes) {
                std::optional<std::string> got = in_pieces(text, encoding, charset, piece);
                if (got == expected) continue;
                if (++differences <= 3)
                    ADD_FAILURE() << note << ": encoding " << encoding << ", charset " << charset
                                  << ", pieces of " << piece << ": " << show(got) << " instead of "
                                  << show(expected);
            }
        }
    EXPECT_EQ(slab_test_live_blocks(), live) << note << ": blocks leaked";
    return differences;
}

} // namespace whole

#endif
