// Internal interface of the date module, for the module's tests.
#ifndef MAILVIEW_SRC_DATE_H
#define MAILVIEW_SRC_DATE_H

#include <cstddef>
#include <cstdint>

#include "mailview/mailhdr.h"

// Result of date_read_number when the text holds fewer bytes than asked for.
// No field of a mail date can produce it as a value.
constexpr int32_t DATE_NUMBER_MARKER = 2147483647;

// Reads a number from exactly the first count bytes of text (count 1 to 4),
// the way atoi reads a text made of those bytes alone: leading white space,
// an optional sign, then decimal digits up to the first other byte; no digits
// give 0.  A null text, or one that ends within those bytes, gives
// DATE_NUMBER_MARKER.  Never reads past the text's terminating NUL.
int32_t date_read_number(const char *text, size_t count);

#endif
