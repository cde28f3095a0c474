// Fuzz target: charsets.  The input is read as a Content-Type value
// (charset_from_content_type) and as a charset name (charset_lookup); then,
// with its first byte choosing a charset id and its second the first
// capacity of the output buffer, the rest is converted to UTF-8
// (charset_to_utf8).  Checked: the Content-Type text comes back unchanged,
// ids stay in range, the conversion writes at most three bytes per input
// byte, one character per input byte, ASCII unchanged, well-formed UTF-8 for
// table charsets, a copy for UTF-8, and no block is left behind.
#include "fuzz_support.h"
#include "utf8/utf8.h"

namespace {

constexpr int charset_count = 16;

// Length of the well-formed UTF-8 sequence at p (up to U+FFFF, which is all
// a conversion table holds), 0 when there is none.
size_t bmp_sequence_length(const unsigned char *p, size_t left) {
    if (p[0] < 0x80) return 1;
    auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (p[0] >= 0xC2 && p[0] <= 0xDF) return cont(1) ? 2 : 0;
    if (p[0] >= 0xE0 && p[0] <= 0xEF && cont(1) && cont(2)) {
        if (p[0] == 0xE0 && p[1] < 0xA0) return 0;
        if (p[0] == 0xED && p[1] > 0x9F) return 0;
        return 3;
    }
    return 0;
}

// A table conversion gives one well-formed character per input byte, and
// every ASCII byte as itself.
void check_table_output(const std::string &in, const std::string &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(out.data());
    size_t at = 0;
    for (unsigned char c : in) {
        FUZZ_CHECK(at < out.size(), "fewer characters than input bytes");
        size_t n = bmp_sequence_length(p + at, out.size() - at);
        FUZZ_CHECK(n > 0, "conversion wrote malformed UTF-8");
        if (c < 0x80) FUZZ_CHECK(n == 1 && p[at] == c, "ASCII byte not copied");
        at += n;
    }
    FUZZ_CHECK(at == out.size(), "more characters than input bytes");
}

void check_conversion(int charset, uint32_t capacity, const std::string &text) {
    auto *block = static_cast<char *>(slab_dmalloc(capacity, "fuzz", __LINE__));
    FUZZ_CHECK(block != nullptr, "slab_dmalloc");
    char *cursor = block;
    unsigned growths = 0;
    int result =
        charset_to_utf8(text.c_str(), charset, &block, &cursor, &capacity, text.size(), &growths);
    if (result == 0) {
        FUZZ_CHECK(cursor >= block && cursor < block + capacity, "cursor outside the block");
        FUZZ_CHECK(*cursor == '\0', "no NUL after the converted text");
        std::string out(block, static_cast<size_t>(cursor - block));
        FUZZ_CHECK(out.size() <= 3 * text.size(), "conversion above three bytes per byte");
        if (charset == CHARSET_UTF8) {
            FUZZ_CHECK(out == text, "UTF-8 is not copied");
        } else if (charset == CHARSET_US_ASCII) {
            FUZZ_CHECK(out.size() == text.size(), "US-ASCII changed the length");
            for (size_t i = 0; i < out.size(); ++i) {
                auto c = static_cast<unsigned char>(text[i]);
                FUZZ_CHECK(out[i] == (c < 0x80 ? text[i] : '*'), "US-ASCII byte");
            }
        } else {
            check_table_output(text, out);
        }
    } else {
        FUZZ_CHECK(result == 1, "conversion failed without a memory limit");
    }
    slab_cbcontext_free(block, "fuzz", __LINE__);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    const std::string text = fuzz::as_text(data, size);
    std::string copy = text;
    int id = charset_from_content_type(copy.data());
    FUZZ_CHECK(copy == text, "charset_from_content_type changed the caller's text");
    FUZZ_CHECK(id >= 0 && id <= charset_count, "charset id out of range");
    int named = charset_lookup(text.c_str());
    FUZZ_CHECK(named >= 0 && named <= charset_count, "charset id out of range");

    if (size < 2) return 0;
    int charset = data[0] % (charset_count + 2); // 0 and 17: no such id
    // At least the 4 free bytes that a conversion needs on entry.
    uint32_t capacity = 4 + data[1] % 32;
    check_conversion(charset, capacity, fuzz::as_text(data + 2, size - 2));
    return 0;
}
