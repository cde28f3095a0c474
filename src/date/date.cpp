// Mail dates: reading a mail date text into a mail time (seconds since
// 2006-01-01 00:00:00 UTC, 0 for none), and German display texts of times in
// the process's local time.  Nothing here allocates.
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>

#include "common/ctype.h"
#include "date/date.h"

namespace {

// Month names in calendar order, months 1 to 12.
constexpr const char *month_names[] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

// A whole three-byte month part is found in one step: the sum of its second
// and third bytes, modulo 32, is a different slot for each month name, and
// the slot holds that month (0 for none), whose name is then compared.
constexpr size_t month_slot_count = 32;
constexpr size_t month_slot(unsigned char second, unsigned char third) {
    return (second + third) % month_slot_count;
}
struct MonthSlots {
    uint8_t month[month_slot_count];
};
constexpr MonthSlots make_month_slots() {
    MonthSlots slots{};
    for (uint8_t i = 0; i < 12; ++i) {
        const char *name = month_names[i];
        slots.month[month_slot(static_cast<unsigned char>(name[1]),
                               static_cast<unsigned char>(name[2]))] = static_cast<uint8_t>(i + 1);
    }
    return slots;
}
constexpr MonthSlots month_slots = make_month_slots();

// True when no two month names share a slot.
constexpr bool month_slots_are_distinct() {
    size_t filled = 0;
    for (uint8_t month : month_slots.month) filled += month != 0;
    return filled == 12;
}

// Days of each month, February without its leap day.
constexpr int32_t days_per_month[] = {
    31, // Jan
    28, // Feb
    31, // Mar
    30, // Apr
    31, // May
    30, // Jun
    31, // Jul
    31, // Aug
    30, // Sep
    31, // Oct
    30, // Nov
    31, // Dec
};

struct ZoneRow {
    const char *name;
    int32_t seconds; // added to the stated local time to give UTC
};

// Zone names a date may end with, in search order.
constexpr ZoneRow zones[] = {
    {"GMT", 0},     {"UT", 0},      {"EST", 18000}, {"EDT", 14400}, {"CST", 21600},
    {"CDT", 18000}, {"MST", 25200}, {"MDT", 21600}, {"PST", 28800}, {"PDT", 25200},
};

// Weekday abbreviations by the weekday number of struct tm (0 is Sunday).
constexpr const char *weekday_names[] = {
    "So", "Mo", "Di", "Mi", "Do", "Fr", "Sa",
};

constexpr int32_t first_year = 2006; // the mail time epoch
constexpr int32_t last_year = 2100;

constexpr int32_t sum_of_days_per_month() {
    int32_t sum = 0;
    for (int32_t days : days_per_month) sum += days;
    return sum;
}

// Days of the months before each month, February without its leap day.
struct DaysBefore {
    int32_t days[12];
};
constexpr DaysBefore make_days_before() {
    DaysBefore before{};
    for (int i = 1; i < 12; ++i) before.days[i] = before.days[i - 1] + days_per_month[i - 1];
    return before;
}
constexpr DaysBefore days_before_month = make_days_before();

static_assert(sizeof(month_names) / sizeof(month_names[0]) == 12);
static_assert(month_slots_are_distinct());
static_assert(month_slots.month[month_slot('a', 'n')] == 1 && month_slots.month[month_slot('e', 'c')] == 12);
static_assert(days_before_month.days[2] == 59 && days_before_month.days[11] == 334);
static_assert(sizeof(days_per_month) / sizeof(days_per_month[0]) == 12);
static_assert(sum_of_days_per_month() == 365);
static_assert(sizeof(zones) / sizeof(zones[0]) == 10);
static_assert(zones[0].seconds == 0 && zones[2].seconds == 5 * 3600 &&
              zones[9].seconds == 7 * 3600);
static_assert(sizeof(weekday_names) / sizeof(weekday_names[0]) == 7);

// ---------------------------------------------------------------------------
// Reading mail dates

// True when the text holds at least n bytes before its NUL; looks at no byte
// after the first NUL.
bool has_bytes(const char *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!p[i]) return false;
    return true;
}

// True when the first count bytes are all digits; stops at the first other
// byte, so it looks at no byte after the text's NUL.
inline bool are_digits(const char *text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!mv::is_digit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The work of date_read_number, inline for the parser; bytes that are all
// digits, the usual case, are read without the checks for blanks and sign.
inline int32_t read_number(const char *text, size_t count) {
    assert(count >= 1 && count <= 4); // four digits fit an int32_t
    if (!text) return DATE_NUMBER_MARKER;
    if (are_digits(text, count)) {
        int32_t value = 0;
        for (size_t i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    }
    if (!has_bytes(text, count)) return DATE_NUMBER_MARKER;
    size_t i = 0;
    while (i < count && mv::is_space(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < count && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int32_t value = 0;
    for (; i < count && mv::is_digit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// First white-space byte at or after p, or null when the text ends first.
const char *find_space(const char *p) {
    for (; *p; ++p)
        if (mv::is_space(static_cast<unsigned char>(*p))) return p;
    return nullptr;
}

// p moved on by up to n bytes, stopping at the terminating NUL.
const char *advance_within(const char *p, size_t n) {
    for (; n && *p; --n) ++p;
    return p;
}

// Reading starts after the first comma (the weekday before it is never
// examined), with white space skipped; without a comma at the first byte.
const char *date_start(const char *text) {
    // Most dates begin with a three-letter weekday and its comma.
    if (text[0] && text[0] != ',' && text[1] && text[1] != ',' && text[2] && text[2] != ',' &&
        text[3] == ',')
        return mv::skip_space(text + 4);
    const char *comma = std::strchr(text, ',');
    return comma ? mv::skip_space(comma + 1) : text;
}

// True when the first length bytes of name equal those of part; name is
// NUL-terminated, so a part longer than the name never matches.
bool name_starts_with(const char *name, const char *part, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (name[i] != part[i]) return false;
    return true;
}

// True when text is exactly name; stops at the first difference, so it looks
// at no byte after the text's NUL.
bool is_whole_text(const char *name, const char *text) {
    size_t i = 0;
    for (; name[i]; ++i)
        if (name[i] != text[i]) return false;
    return text[i] == '\0';
}

// Month 1 to 12 of a three-byte month part, the whole name; 0 when it is none.
int32_t whole_month_of(const char *part) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(part);
    int32_t month = month_slots.month[month_slot(bytes[1], bytes[2])];
    if (month == 0) return 0;
    const char *name = month_names[month - 1];
    return name[0] == part[0] && name[1] == part[1] && name[2] == part[2] ? month : 0;
}

// Month 1 to 12 of a month part: the first name whose first bytes equal the
// whole part, compared with regard to case; 0 when none does.
int32_t month_of(const char *part, size_t length) {
    if (length == 3) return whole_month_of(part);
    if (length > 3) return 0;
    for (int32_t i = 0; i < 12; ++i)
        if (name_starts_with(month_names[i], part, length)) return i + 1;
    return 0;
}

// The month part starts after white space at p and runs to the next white
// space, which must exist.  On success p is left three bytes after the start
// of the month part (or at the NUL if sooner), where the year search begins.
bool read_month(const char *&p, int32_t &month) {
    const char *part = mv::skip_space(p);
    const char *end = find_space(part);
    if (!end) return false;
    month = month_of(part, static_cast<size_t>(end - part));
    p = advance_within(part, 3);
    return month != 0;
}

// The year part starts after white space at p and runs to the next white
// space, which must exist; it has two or four bytes.  Values below 100 are
// years of this century.  On success p is left at the white space after it.
bool read_year(const char *&p, int32_t &year) {
    const char *part = mv::skip_space(p);
    const char *end = find_space(part);
    if (!end) return false;
    size_t length = static_cast<size_t>(end - part);
    if (length != 2 && length != 4) return false;
    year = read_number(part, length);
    if (year < 100) year += 2000;
    if (year > last_year || year < first_year) return false;
    p = end;
    return true;
}

struct Clock {
    int32_t hour, minute, second;
};

// hh:mm:ss after white space at p, followed by at least one more byte.  On
// success p is left at that byte (the ninth of the time).
bool read_clock(const char *&p, Clock &clock) {
    const char *t = mv::skip_space(p);
    if (!has_bytes(t, 9) || t[2] != ':' || t[5] != ':') return false;
    clock.hour = read_number(t, 2);
    clock.minute = read_number(t + 3, 2);
    clock.second = read_number(t + 6, 2);
    p = t + 8;
    return true;
}

// Seconds to add to the stated time to give UTC: +hhmm/-hhmm (anything after
// the four digits ignored), or a zone name of the table matching the whole
// rest exactly; 0 for everything else.
int32_t zone_offset(const char *p) {
    const char *zone = mv::skip_space(p);
    if (*zone == '+' || *zone == '-') {
        int32_t hours = read_number(zone + 1, 2);
        if (hours == DATE_NUMBER_MARKER) return 0;
        int32_t minutes = read_number(zone + 3, 2);
        if (minutes == DATE_NUMBER_MARKER) return 0;
        int32_t offset = hours * 3600 + minutes * 60;
        return *zone == '+' ? -offset : offset;
    }
    for (const ZoneRow &row : zones)
        if (is_whole_text(row.name, zone)) return row.seconds;
    return 0;
}

constexpr bool is_leap_year(int32_t year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// Days from the start of the year; the day is not limited to its month.
int32_t day_of_year(int32_t day, int32_t month, int32_t year) {
    int32_t days = day - 1 + days_before_month.days[month - 1];
    if (month >= 3 && is_leap_year(year)) ++days;
    return days;
}

constexpr int32_t leap_years_through(int32_t year) {
    return year / 4 - year / 100 + year / 400;
}

// Seconds of the whole years from 2006 up to the year before the given one.
constexpr uint32_t seconds_before_year(int32_t year) {
    int32_t days = 365 * (year - first_year) + leap_years_through(year - 1) -
                   leap_years_through(first_year - 1);
    return static_cast<uint32_t>(days) * 86400u;
}

// The closed form above against the plain year-by-year sum.
constexpr bool seconds_before_year_is_sum() {
    uint32_t sum = 0;
    for (int32_t year = first_year; year <= last_year; ++year) {
        if (seconds_before_year(year) != sum) return false;
        sum += (is_leap_year(year) ? 366u : 365u) * 86400u;
    }
    return true;
}
static_assert(seconds_before_year_is_sum());

// Mail dates are read at fixed positions.  Malformed input:
// - null text, fewer than two bytes for the day, a month part that is missing,
//   ends the text, or is not the start (1 to 3 bytes) of a month name: 0;
// - a year part missing, ending the text, not 2 or 4 bytes long, or outside
//   2006 to 2100 once two-digit values are moved to 20xx: 0;
// - a time with fewer than nine bytes left, or without ':' as third and sixth
//   byte: 0 (so seconds are required, and something must follow them);
// - text before the first comma: ignored; no comma and a weekday: 0;
// - a zone too short, unknown, in lower case or followed by more: offset 0;
// - numbers outside their calendar range carry over into the next unit, and
//   the sum wraps modulo 2^32 (dates before the epoch become large values).
uint32_t read_mail_date(const char *text) {
    if (!text) return 0;
    const char *p = date_start(text);
    int32_t day = read_number(p, 2);
    if (day == DATE_NUMBER_MARKER) return 0;
    p += 2;
    int32_t month = 0, year = 0;
    Clock clock{};
    if (!read_month(p, month) || !read_year(p, year) || !read_clock(p, clock)) return 0;
    int32_t offset = zone_offset(p);

    uint32_t total = seconds_before_year(year);
    total += static_cast<uint32_t>(day_of_year(day, month, year)) * 86400u;
    total += static_cast<uint32_t>(clock.hour) * 3600u;
    total += static_cast<uint32_t>(clock.minute) * 60u;
    total += static_cast<uint32_t>(clock.second);
    total += static_cast<uint32_t>(offset);
    return total;
}

// ---------------------------------------------------------------------------
// Display texts

// System time of the mail time epoch, 2006-01-01 00:00:00 UTC.
constexpr uint32_t epoch_difference = 1136073600u;

// Worst case of the display format: "Mo, " 4, "dd." 3, "mm." 3, a year that
// fits an int at most 11 ("-2147481748"), " hh:mm:ss" 9 (seconds up to 60):
// 30 bytes and the NUL.
constexpr size_t date_text_size = 32;
constexpr size_t longest_date_text = 30;
static_assert(longest_date_text < date_text_size);
constexpr char display_format[] = "%.2s, %02d.%02d.%04d %02d:%02d:%02d";
constexpr size_t date_length = 14;     // "Mo, 02.01.2006"
constexpr size_t datetime_length = 20; // "Mo, 02.01.2006 03:04"
constexpr char no_date_text[] = "Keine Angabe";

// time_t is 64 bits on 64-bit targets and wherever the C library has a 64-bit
// one for 32-bit targets; elsewhere it is 32 bits, and system times outside
// it cannot be converted.
static_assert(std::is_integral_v<time_t> && std::is_signed_v<time_t>);
static_assert(sizeof(time_t) == sizeof(int32_t) || sizeof(time_t) == sizeof(int64_t));

struct DateRecord {
    DateRecord *next;
    char text[date_text_size];
};

// Sixteen display texts used in turn, so a caller may hold sixteen results.
// Process-wide and unguarded: display texts are made on one thread at a time.
DateRecord ring[16] = {
    {&ring[1], {}},  {&ring[2], {}},  {&ring[3], {}},  {&ring[4], {}},
    {&ring[5], {}},  {&ring[6], {}},  {&ring[7], {}},  {&ring[8], {}},
    {&ring[9], {}},  {&ring[10], {}}, {&ring[11], {}}, {&ring[12], {}},
    {&ring[13], {}}, {&ring[14], {}}, {&ring[15], {}}, {&ring[0], {}},
};
DateRecord *current_record = &ring[0];

// True when time_t holds the system time, which is then stored in value; a
// narrower time_t would otherwise wrap the time into a wrong date.
bool to_time_t(int64_t time, time_t &value) {
    if constexpr (sizeof(time_t) < sizeof(int64_t)) {
        if (time < std::numeric_limits<time_t>::min() || time > std::numeric_limits<time_t>::max())
            return false;
    }
    value = static_cast<time_t>(time);
    return true;
}

// Writes the local time into text; false when it cannot be converted (a
// time_t cannot hold it, or the C library refuses it) or its year does not
// fit the format's int.
bool format_local_time(int64_t time, char *text) {
    time_t value;
    if (!to_time_t(time, value)) return false;
    struct tm local {};
    // localtime_r need not look at TZ again; tzset makes it follow the
    // process's current zone as localtime does.
    tzset();
    if (!localtime_r(&value, &local)) return false;
    if (local.tm_year > INT_MAX - 1900) return false;
    assert(local.tm_wday >= 0 && local.tm_wday < 7);
    int length = std::snprintf(text, date_text_size, display_format, weekday_names[local.tm_wday],
                               local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                               local.tm_min, local.tm_sec);
    if (length < 0 || static_cast<size_t>(length) >= date_text_size) return false;
    assert(static_cast<size_t>(length) <= longest_date_text);
    return true;
}

// The next ring text, holding the time in local time, or empty.
char *german_time(int64_t time) {
    current_record = current_record->next;
    char *text = current_record->text;
    if (!format_local_time(time, text)) text[0] = '\0';
    return text;
}

// The display text of a mail time cut after length bytes, or "Keine Angabe".
const char *german_time_cut(uint32_t mailtime, size_t length) {
    if (mailtime == 0) return no_date_text;
    char *text = german_time(time_to_time_t(mailtime));
    text[length] = '\0'; // within the buffer; an empty text stays empty
    return text;
}

} // namespace

int32_t date_read_number(const char *text, size_t count) {
    return read_number(text, count);
}

extern "C" {

// text: borrowed, only read.  Returns the mail time, 0 when unreadable.
uint32_t date_to_time(const char *text) noexcept {
    return read_mail_date(text);
}

// No state: the lower 32 bits are mailtime + 1136073600 modulo 2^32.
int64_t time_to_time_t(uint32_t mailtime) noexcept {
    return static_cast<int64_t>(static_cast<uint32_t>(mailtime + epoch_difference));
}

// Returns a library text from the ring, valid for sixteen further texts.
const char *time_t_to_german_time(int64_t time) noexcept {
    return german_time(time);
}

// Library texts: "Keine Angabe" for 0 (the ring untouched), else a ring text.
const char *time_to_german_date(uint32_t mailtime) noexcept {
    return german_time_cut(mailtime, date_length);
}

const char *time_to_german_datetime(uint32_t mailtime) noexcept {
    return german_time_cut(mailtime, datetime_length);
}

} // extern "C"
