// Fuzz target: the base64 decoder.  Checked against a byte-by-byte reading
// of its malformed-input rules (bytes outside the alphabet passed over, a
// last short group completed with zero sextets, three bytes per group): the
// output is the reference's, followed by zero bytes up to the input's
// length; the input is unchanged and no block is left behind.
#include "fuzz_support.h"
#include "mime/mime.h"

namespace {

int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string reference(const std::string &s) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&] {
        out += static_cast<char>(bits >> 16 & 0xFF);
        out += static_cast<char>(bits >> 8 & 0xFF);
        out += static_cast<char>(bits & 0xFF);
    };
    for (unsigned char c : s) {
        int v = sextet(c);
        if (v < 0) continue;
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            put();
            bits = 0;
            count = 0;
        }
    }
    if (count > 0) {
        bits <<= 6 * (4 - count);
        put();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    const std::string text = fuzz::as_text(data, size);
    std::string copy = text;
    char *out = mime_decode_base64(copy.c_str());
    FUZZ_CHECK(out != nullptr, "mime_decode_base64 failed without a memory limit");
    FUZZ_CHECK(copy == text, "mime_decode_base64 changed its input");
    std::string expected = reference(text);
    FUZZ_CHECK(std::memcmp(out, expected.data(), expected.size()) == 0, "decoded bytes differ");
    FUZZ_CHECK(out[expected.size()] == '\0', "no NUL after the output");
    for (size_t i = expected.size(); i <= text.size(); ++i)
        FUZZ_CHECK(out[i] == '\0', "block not zero after the output");
    slab_cbcontext_free(out, "fuzz", __LINE__);
    return 0;
}
