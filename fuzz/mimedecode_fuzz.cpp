// Fuzz target: encoded words, one value and a whole header.  The input is
// decoded as one header value with mime_decode_words, then split into lines,
// parsed into a header and decoded with mailhdr_mimedecode.  Checked: the
// caller's text comes back unchanged, a decoded value is at most three bytes
// per input byte and valid UTF-8, every entry ends as the decoder's result
// for its value with each CR and LF a blank (or unchanged when the decoder
// gives none), and no block is left behind.
#include "fuzz_support.h"
#include "mime/decoders.h"
#include "support/utf8_check.h"

namespace {

using fuzz::Entry;

// The decoder's result for a value, or no result: checked for the restored
// input and the size bound.
bool decode(const std::string &value, std::string &decoded) {
    std::string copy = value;
    char *out = mime_decode_words(copy.data());
    FUZZ_CHECK(copy == value, "mime_decode_words changed the caller's text");
    if (!out) return false;
    decoded = out;
    slab_cbcontext_free(out, "fuzz", __LINE__);
    FUZZ_CHECK(decoded.size() <= 3 * value.size(), "decoded value above three bytes per byte");
    FUZZ_CHECK(reference::is_utf8(decoded), "decoded value is not UTF-8");
    return true;
}

// The lines that mailhdr_mimedecode must leave in an entry that held these.
void expect_decoded(const std::vector<std::string> &before, const std::vector<std::string> &after) {
    std::string decoded;
    if (before.empty() || !decode(fuzz::joined(before), decoded)) {
        FUZZ_CHECK(after == before, "an undecodable entry was changed");
        return;
    }
    for (char &c : decoded)
        if (c == '\r' || c == '\n') c = ' ';
    if (before.size() == 1) {
        FUZZ_CHECK(after == std::vector<std::string>{decoded}, "single line not replaced");
        return;
    }
    FUZZ_CHECK(!after.empty(), "decoded value left without lines");
    FUZZ_CHECK(fuzz::joined(after) == decoded, "decoded lines do not join to the decoded text");
    for (const std::string &line : after) FUZZ_CHECK(line.size() <= 76, "decoded line too long");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::init_once();
    fuzz::LiveBlocks live;
    std::string whole;
    decode(fuzz::as_text(data, size), whole);

    mailhdr *h = fuzz::parse_lines(fuzz::split_lines(data, size));
    std::vector<Entry> before = fuzz::entries_of(h);
    mailhdr_mimedecode(h);
    std::vector<Entry> after = fuzz::entries_of(h);
    FUZZ_CHECK(after.size() == before.size(), "decoding changed the number of entries");
    for (size_t i = 0; i < before.size(); ++i) {
        FUZZ_CHECK(after[i].name == before[i].name, "decoding changed a name");
        expect_decoded(before[i].lines, after[i].lines);
    }
    mailhdr_free(h);
    return 0;
}
