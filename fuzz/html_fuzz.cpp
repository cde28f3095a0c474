// Fuzz target: HTML to text.  Checked: the text returned is at most 4089
// bytes and lies in its block; HTML that is well-formed UTF-8 gives
// well-formed UTF-8, whatever its references name, and never a character
// cut at the output limit; the input is unchanged; no block is
// left behind.
#include "fuzz_support.h"
#include "html/html.h"
#include "support/utf8_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    const std::string html = fuzz::as_text(data, size);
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
    slab_cbcontext_free(text, "fuzz", __LINE__);
    return 0;
}
