// Texts of part headers in other charsets made UTF-8: RFC 2047 encoded
// words in a value, and the bytes of an RFC 2231 parameter in the charset it
// names.
#ifndef MAILVIEW_TOOL_HEADER_WORDS_H
#define MAILVIEW_TOOL_HEADER_WORDS_H

#include <string>

namespace tool {

// bytes in the named charset as UTF-8.  UTF-8, US-ASCII and ISO-8859-1 are
// read here, any other charset by iconv(3).  Bytes that the charset does
// not define, and the bytes of a charset that iconv does not know, are left
// as they are (they are not valid UTF-8, and are shown as U+FFFD).  An
// empty charset is US-ASCII.  (The library's own charset conversion is not
// used: it reads the words of a charset it does not know as ISO-8859-1.)
std::string charset_text(const std::string &bytes, const std::string &charset);

// value with its RFC 2047 encoded words ("=?charset?B?...?=" and
// "=?charset?Q?...?=") decoded to UTF-8, and the white space between two
// encoded words dropped.  A word that is malformed stays as it is.
std::string decode_header_words(const std::string &value);

} // namespace tool

#endif
