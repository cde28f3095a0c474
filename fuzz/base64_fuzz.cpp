// Fuzz target: the base64 decoder.  Checked against two readings of its
// malformed-input rules (bytes outside the alphabet passed over, three bytes
// per group, a last short group of k sextets giving k - 1 bytes), the tests'
// byte-by-byte one and the fuzz targets' own, which must agree: the output
// is theirs, followed by zero bytes up to the input's length; the input is
// unchanged and no block is left behind.
#include "fuzz_support.h"
#include "mime/decoders.h"
#include "support/transfer_reference.h"
#include "transfer_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    const std::string text = fuzz::as_text(data, size);
    std::string copy = text;
    char *out = mime_decode_base64(copy.c_str());
    FUZZ_CHECK(out != nullptr, "mime_decode_base64 failed without a memory limit");
    FUZZ_CHECK(copy == text, "mime_decode_base64 changed its input");
    std::string expected = model::base64(text);
    FUZZ_CHECK(expected == reference::base64(text), "the two readings of base64 differ");
    FUZZ_CHECK(std::memcmp(out, expected.data(), expected.size()) == 0, "decoded bytes differ");
    FUZZ_CHECK(out[expected.size()] == '\0', "no NUL after the output");
    for (size_t i = expected.size(); i <= text.size(); ++i)
        FUZZ_CHECK(out[i] == '\0', "block not zero after the output");
    slab_cbcontext_free(out, "fuzz", __LINE__);
    return 0;
}
