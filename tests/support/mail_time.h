// Calendar arithmetic written apart from the code under test: UTC instants
// of proleptic Gregorian dates, and mail times (seconds since 2006-01-01 UTC,
// modulo 2^32).
#ifndef MAILVIEW_TESTS_SUPPORT_MAIL_TIME_H
#define MAILVIEW_TESTS_SUPPORT_MAIL_TIME_H

#include <cstdint>

namespace support {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), independent of the code under test.
inline int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

inline int64_t utc(int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

constexpr int64_t epoch_2006 = 1136073600;

// Mail time of a UTC instant, wrapped modulo 2^32 as the parser sums.
inline uint32_t mail(int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return static_cast<uint32_t>(utc(y, mo, d, h, mi, s) - epoch_2006);
}

} // namespace support

#endif
