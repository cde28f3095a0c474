// Fuzz target: reading the delimiter from a Content-Type text.  The first
// byte chooses the buffer size (3 to 258 bytes, the buffer exactly that
// big, so that AddressSanitizer sees any write past it), the rest is the
// text.  Checked: the result is 0 or -1, the delimiter is NUL-terminated
// inside the buffer and begins with "--", -1 leaves just "--", the text is
// unchanged, and no block is left behind.
#include "fuzz_support.h"
#include "mailview/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    if (size < 1) return 0;
    const unsigned buffer_size = 3 + data[0];
    const std::string text = fuzz::as_text(data + 1, size - 1);
    std::string copy = text;
    std::vector<char> out(buffer_size, 'x');
    int result = mime_get_boundary(copy.c_str(), out.data(), buffer_size);
    FUZZ_CHECK(copy == text, "mime_get_boundary changed its text");
    FUZZ_CHECK(result == 0 || result == -1, "mime_get_boundary result");
    size_t length = strnlen(out.data(), buffer_size);
    FUZZ_CHECK(length < buffer_size, "delimiter not NUL-terminated inside the buffer");
    FUZZ_CHECK(length >= 2 && out[0] == '-' && out[1] == '-', "delimiter without --");
    if (result == -1) FUZZ_CHECK(length == 2, "an unclosed quote leaves more than --");
    return 0;
}
