// Fuzz target: the quoted-printable decoder, in body and in header mode.
// Checked against a byte-by-byte reading of its malformed-input rules: the
// output is the reference's, never longer than the input, followed by zero
// bytes to the end of the block; the input is unchanged and no block is left
// behind.
#include "fuzz_support.h"
#include "mime/mime.h"

namespace {

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The decoding by the rules, one byte at a time; s[n] is the text's NUL.
std::string reference(const std::string &s, bool header) {
    const size_t n = s.size();
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s.c_str()[i]); };
    std::string out;
    for (size_t i = 0; i < n;) {
        if (at(i) != '=') {
            out += header && at(i) == '_' ? ' ' : s[i];
            ++i;
            continue;
        }
        if (i + 1 == n) break; // "=" as the last byte
        size_t d = i + 1;
        if (at(d) == '\n') {
            i += 2;
            continue;
        }
        if (at(d) == '\r') {
            if (at(d + 1) == '\n') {
                i += 3;
                continue;
            }
            ++d;
        }
        int high = hex_value(at(d));
        int low = high < 0 ? -1 : hex_value(at(d + 1));
        if (low < 0) {
            out += '=';
            out += static_cast<char>(at(d)); // may be the text's NUL
            i = d + 1;
            continue;
        }
        auto byte = static_cast<char>(high << 4 | low);
        if (header || (byte != '\n' && byte != '\r')) out += byte;
        i = d + 2;
    }
    return out;
}

void check(const std::string &text, bool header) {
    std::string copy = text;
    char *out = mime_decode_qp(copy.c_str(), header ? 1 : 0);
    FUZZ_CHECK(out != nullptr, "mime_decode_qp failed without a memory limit");
    FUZZ_CHECK(copy == text, "mime_decode_qp changed its input");
    std::string expected = reference(text, header);
    FUZZ_CHECK(expected.size() <= text.size(), "reference longer than the input");
    FUZZ_CHECK(std::memcmp(out, expected.data(), expected.size()) == 0, "decoded bytes differ");
    for (size_t i = expected.size(); i <= text.size(); ++i)
        FUZZ_CHECK(out[i] == '\0', "block not zero after the output");
    slab_cbcontext_free(out, "fuzz", __LINE__);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    const std::string text = fuzz::as_text(data, size);
    check(text, false);
    check(text, true);
    return 0;
}
