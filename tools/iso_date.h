// The message date as ISO 8601, for scripts.
#ifndef MAILVIEW_TOOL_ISO_DATE_H
#define MAILVIEW_TOOL_ISO_DATE_H

#include <cstdint>
#include <optional>
#include <string>

namespace tool {

// The instant of a mail time (seconds since 2006-01-01 UTC, 0 for no
// date) as the display date shows it, in the process's local time, with
// its offset from UTC: "2024-03-05T14:07:09+01:00".  Empty for no date, and
// for a time that the local time conversion cannot convert.
std::optional<std::string> iso_date(uint32_t message_time);

} // namespace tool

#endif
