// Fuzz target: HTML to text.  The first byte chooses the element awaited and
// the one enclosing it for a conversion of content, the rest is the HTML.
// Checked against the recursive model of the unit tests, one call per open
// element: the content converted from the top level and inside the chosen
// elements, and html_to_text, which is the top level cut on a whole
// character, and the same text read a window at a time in pieces of one
// to sixteen bytes (the first byte chooses), which must give the same
// bytes.  Besides: the text is at most 4089 bytes and lies in its block; HTML that is well-formed UTF-8 gives well-formed UTF-8; the input
// is unchanged; no block is left behind.  Texts that nest deeper than the
// converter opens elements are only checked for the bounds.
#include "fuzz_support.h"
#include "message/html_body.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"
#include "support/html_model.h"
#include "support/utf8_check.h"

namespace {

// The model's conversion of content, and whether it stayed within the
// nesting the converter keeps.
bool model_content(const std::string &html, const char *awaited, const char *enclosing,
                   std::string &text, long &rest) {
    static char out[HTML_OUTPUT_BLOCK];
    const char *in = html.c_str();
    int pos = 0;
    model::deepest = 0;
    model::convert(out, in, awaited, enclosing, pos);
    text.assign(out, static_cast<size_t>(pos));
    rest = in ? in - html.c_str() : -1;
    return model::deepest < HTML_MAX_OPEN_ELEMENTS;
}

void check_content(const std::string &html, const char *awaited, const char *enclosing) {
    std::string expected;
    long expected_rest = 0;
    if (!model_content(html, awaited, enclosing, expected, expected_rest)) return;
    static char out[HTML_OUTPUT_BLOCK];
    const char *in = html.c_str();
    int pos = 0;
    html_convert_content(out, &in, awaited, enclosing, &pos);
    FUZZ_CHECK(std::string(out, static_cast<size_t>(pos)) == expected,
               "converted content differs from the model");
    FUZZ_CHECK((in ? in - html.c_str() : -1) == expected_rest, "conversion ends elsewhere");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    if (size < 1) return 0;
    static const char *const names[] = {nullptr, "p", "div", "B", "ul"};
    const char *awaited = names[data[0] % 5];
    const char *enclosing = awaited ? names[data[0] / 5 % 5] : nullptr;
    const std::string html = fuzz::as_text(data + 1, size - 1);
    std::string copy = html;
    char *text = html_to_text(copy.c_str());
    FUZZ_CHECK(text != nullptr, "html_to_text failed without a memory limit");
    FUZZ_CHECK(copy == html, "html_to_text changed its input");
    size_t length = strnlen(text, HTML_OUTPUT_BLOCK);
    FUZZ_CHECK(length < HTML_OUTPUT_BLOCK, "no NUL inside the output block");
    FUZZ_CHECK(length <= 4089, "HTML text above 4089 bytes");
    if (reference::is_utf8(html))
        FUZZ_CHECK(reference::is_utf8(std::string(text, length)),
                   "well-formed HTML gave malformed UTF-8");
    std::string top;
    long rest = 0;
    if (model_content(html, nullptr, nullptr, top, rest)) {
        // The model writes NUL bytes where a reference names code point 0.
        std::string expected = top.substr(0, reference::whole_prefix(top, top.size()));
        expected = expected.substr(0, expected.find('\0'));
        FUZZ_CHECK(std::string(text, length) == expected, "html_to_text differs from the model");
    }
    char *pieces = nullptr;
    FUZZ_CHECK(html_text_shown_in_pieces(copy.data(), MIME_ENC_PLAIN, CHARSET_UTF8,
                                         data[0] / 25 % 16 + 1, &pieces) == 0,
               "the text in pieces failed without a memory limit");
    FUZZ_CHECK(copy == html, "the text in pieces was not put back");
    FUZZ_CHECK(std::strcmp(pieces, text) == 0, "the text in pieces differs from the whole");
    slab_cbcontext_free(pieces, "fuzz", __LINE__);
    slab_cbcontext_free(text, "fuzz", __LINE__);
    check_content(html, awaited, enclosing);
    return 0;
}
