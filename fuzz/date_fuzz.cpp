// Fuzz target: mail dates.  The input is read as one date text (date_to_time)
// and checked against a plain reading of the date rules written here from
// scratch; then it is split into header lines whose message date is computed
// (mailhdr_compute_date) and checked the same way; the times found are
// formatted as display texts, and the first eight bytes are formatted as a
// system time.  Checked besides: the date text is unchanged, display texts
// have their fixed lengths, and no block is left behind.
#include <climits>
#include <cstdlib>
#include <ctime>

#include "fuzz_support.h"
#include "mailhdr/header_store.h"

namespace {

constexpr int32_t marker = INT32_MAX;

bool is_space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
const char *skip_space(const char *p) {
    while (is_space(*p)) ++p;
    return p;
}
// The next white-space byte at or after p, or null when the text ends first.
const char *next_space(const char *p) {
    while (*p && !is_space(*p)) ++p;
    return *p ? p : nullptr;
}
// atoi of exactly count bytes, or the marker when the text ends sooner.
int32_t number(const char *p, size_t count) {
    char digits[5] = {};
    for (size_t i = 0; i < count; ++i) {
        if (!p[i]) return marker;
        digits[i] = p[i];
    }
    return std::atoi(digits);
}
bool leap(int32_t y) {
    return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
}

// Offset of the zone text that follows the time.
uint32_t zone_offset(const char *z) {
    if (*z == '+' || *z == '-') {
        int32_t hours = number(z + 1, 2);
        if (hours == marker) return 0;
        int32_t minutes = number(z + 3, 2);
        if (minutes == marker) return 0;
        uint32_t offset = static_cast<uint32_t>(hours * 3600 + minutes * 60);
        return *z == '+' ? 0u - offset : offset;
    }
    static const struct {
        const char *name;
        uint32_t seconds;
    } zones[] = {{"GMT", 0},     {"UT", 0},      {"EST", 18000}, {"EDT", 14400}, {"CST", 21600},
                 {"CDT", 18000}, {"MST", 25200}, {"MDT", 21600}, {"PST", 28800}, {"PDT", 25200}};
    for (const auto &zone : zones)
        if (std::strcmp(z, zone.name) == 0) return zone.seconds;
    return 0;
}

int month_of(const char *part, size_t length) {
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(part, names[m], length) == 0) return m + 1;
    return 0;
}

uint32_t reference_date(const char *text) {
    if (!text) return 0;
    const char *comma = std::strchr(text, ',');
    const char *p = comma ? skip_space(comma + 1) : text;
    int32_t day = number(p, 2);
    if (day == marker) return 0;
    const char *month_part = skip_space(p + 2);
    const char *month_end = next_space(month_part);
    if (!month_end || month_end == month_part) return 0;
    int month = month_of(month_part, static_cast<size_t>(month_end - month_part));
    if (!month) return 0;
    const char *y = month_part;
    for (int i = 0; i < 3 && *y; ++i) ++y;
    y = skip_space(y);
    const char *year_end = next_space(y);
    if (!year_end || (year_end - y != 2 && year_end - y != 4)) return 0;
    int32_t year = number(y, static_cast<size_t>(year_end - y));
    if (year < 100) year += 2000;
    if (year >= 2101 || year < 2006) return 0;
    const char *t = skip_space(year_end);
    for (int i = 0; i < 9; ++i)
        if (!t[i]) return 0;
    if (t[2] != ':' || t[5] != ':') return 0;
    int32_t hour = number(t, 2), minute = number(t + 3, 2), second = number(t + 6, 2);
    uint32_t offset = zone_offset(skip_space(t + 8));

    static const int32_t days_before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int32_t yday = day - 1 + days_before[month - 1] + (month >= 3 && leap(year) ? 1 : 0);
    uint32_t sum = 0;
    for (int32_t y0 = 2006; y0 < year; ++y0) sum += (leap(y0) ? 366u : 365u) * 86400u;
    return sum + static_cast<uint32_t>(yday) * 86400u + static_cast<uint32_t>(hour) * 3600u +
           static_cast<uint32_t>(minute) * 60u + static_cast<uint32_t>(second) + offset;
}

// The message time that the header's Received or Date field gives, or
// `before` when neither decides.
uint32_t reference_message_time(mailhdr *h, uint32_t before) {
    if (stringlist *received = mailhdr_get_value(h, FLD_RECEIVED)) {
        std::string text = fuzz::joined(fuzz::lines_of(received));
        size_t semicolon = text.find(';');
        if (semicolon != std::string::npos)
            return reference_date(skip_space(text.c_str() + semicolon + 1));
    }
    if (stringlist *date = mailhdr_get_value(h, FLD_DATE))
        return reference_date(fuzz::joined(fuzz::lines_of(date)).c_str());
    return before;
}

void check_display(uint32_t mailtime) {
    const char *date = time_to_german_date(mailtime);
    const char *datetime = time_to_german_datetime(mailtime);
    if (mailtime == 0) {
        FUZZ_CHECK(std::strcmp(date, "Keine Angabe") == 0, "no date is not Keine Angabe");
        FUZZ_CHECK(std::strcmp(datetime, "Keine Angabe") == 0, "no date is not Keine Angabe");
        return;
    }
    const char *full = time_t_to_german_time(time_to_time_t(mailtime));
    FUZZ_CHECK(std::strlen(full) == 23, "display text of a mail time is not 23 bytes");
    FUZZ_CHECK(std::strlen(date) == 14 && std::strncmp(date, full, 14) == 0, "date form");
    FUZZ_CHECK(std::strlen(datetime) == 20 && std::strncmp(datetime, full, 20) == 0,
               "date and time form");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool in_utc = (setenv("TZ", "UTC", 1), tzset(), true);
    (void)in_utc;
    fuzz::init_once();
    fuzz::LiveBlocks live;
    const std::string text = fuzz::as_text(data, size);
    std::string copy = text;
    uint32_t t = date_to_time(copy.c_str());
    FUZZ_CHECK(copy == text, "date_to_time changed its text");
    FUZZ_CHECK(t == reference_date(text.c_str()), "date_to_time differs from the date rules");
    check_display(t);

    mailhdr *h = fuzz::parse_lines(fuzz::split_lines(data, size));
    h->message_time = 77;
    std::vector<fuzz::Entry> before = fuzz::entries_of(h);
    mailhdr_compute_date(h);
    FUZZ_CHECK(h->message_time == reference_message_time(h, 77), "mailhdr_compute_date");
    FUZZ_CHECK(fuzz::entries_of(h) == before, "mailhdr_compute_date changed the fields");
    check_display(h->message_time);
    mailhdr_free(h);

    if (size >= 8) {
        int64_t system_time;
        std::memcpy(&system_time, data, 8);
        FUZZ_CHECK(std::strlen(time_t_to_german_time(system_time)) < 32, "display text too long");
    }
    return 0;
}
