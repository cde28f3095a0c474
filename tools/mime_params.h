// Parameters of MIME header field values (RFC 2045, RFC 2231): split at
// their semicolons, unquoted, and their sections joined and converted.
#ifndef MAILVIEW_TOOL_MIME_PARAMS_H
#define MAILVIEW_TOOL_MIME_PARAMS_H

#include <string>

namespace tool {

// The parameter name (lower case, e.g. "boundary") of a header field value
// such as "multipart/mixed; boundary=x" as RFC 2045 and RFC 2231 read it:
// quoted strings unquoted, continuations joined, "name*=" values
// percent-decoded and converted from their charset to UTF-8.  Returns false
// when the value has no such parameter.
bool header_parameter(const std::string &value, const char *name, std::string &out);

} // namespace tool

#endif
