// The library's version: the one its public header states.  The build holds
// the header's text to the project's version (src/CMakeLists.txt), and this
// file holds it to the header's three numbers.
#include "mailview/mailhdr.h"

namespace {

// The decimal digits of n followed by stop at text, and where they end
// (null when they are not there).
constexpr const char *after_number(const char *text, unsigned n, char stop) {
    unsigned scale = 1;
    while (n / scale >= 10) scale *= 10;
    for (; scale; scale /= 10, ++text)
        if (*text != static_cast<char>('0' + n / scale % 10)) return nullptr;
    return *text == stop ? text + 1 : nullptr;
}

constexpr bool version_text_matches_numbers(const char *text) {
    text = after_number(text, MAILVIEW_VERSION_MAJOR, '.');
    if (text) text = after_number(text, MAILVIEW_VERSION_MINOR, '.');
    return text && after_number(text, MAILVIEW_VERSION_PATCH, '\0');
}

static_assert(version_text_matches_numbers(MAILVIEW_VERSION),
              "MAILVIEW_VERSION is MAJOR.MINOR.PATCH of the three version numbers");
static_assert(!version_text_matches_numbers("1.0") && !version_text_matches_numbers("1.0.00"));

} // namespace

extern "C" {

const char *mailview_version(void) noexcept {
    return MAILVIEW_VERSION;
}

} // extern "C"
