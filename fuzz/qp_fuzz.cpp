// Fuzz target: the quoted-printable decoder, in body and in header mode.
// Checked against two readings of its malformed-input rules, the unit tests'
// byte-by-byte one and the fuzz targets' own, which must agree: the output
// is theirs, never longer than the input, followed by zero bytes to the end
// of the block; the input is unchanged and no block is left behind.
#include "fuzz_support.h"
#include "mime/decoders.h"
#include "support/transfer_reference.h"
#include "transfer_model.h"

namespace {

void check(const std::string &text, bool header) {
    std::string copy = text;
    char *out = mime_decode_qp(copy.c_str(), header ? 1 : 0);
    FUZZ_CHECK(out != nullptr, "mime_decode_qp failed without a memory limit");
    FUZZ_CHECK(copy == text, "mime_decode_qp changed its input");
    std::string expected = model::qp(text, header);
    FUZZ_CHECK(expected == reference::qp(text, header),
               "the two readings of quoted-printable differ");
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
