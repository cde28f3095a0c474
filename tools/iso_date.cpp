#include "iso_date.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "mailhdr.h"

namespace tool {

std::optional<std::string> iso_date(uint32_t message_time) {
    if (message_time == 0) return std::nullopt;
    time_t instant = static_cast<time_t>(time_to_time_t(message_time));
    struct tm local {};
    if (!localtime_r(&instant, &local)) return std::nullopt;
    long offset = local.tm_gmtoff / 60; // minutes east of UTC
    // 4 + 15 + 6 characters for a year of four digits; 64 bytes leave room
    // for any year localtime_r gives.
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour, local.tm_min, local.tm_sec,
                               offset < 0 ? '-' : '+', std::labs(offset) / 60,
                               std::labs(offset) % 60);
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) return std::nullopt;
    return std::string(text, static_cast<size_t>(length));
}

} // namespace tool
