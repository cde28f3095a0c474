/*
 * Checks the conversions between mail date texts, mail times and German display texts. A mail time
 * is a uint32_t count of seconds since 2006-01-01 00:00 UTC, modulo 2^32, and 0 doubles as "no
 * date". The parsing tests feed tables, prefixes, random token texts and a fixture file to
 * date_to_time, mostly through expect_dates, and compare the result with values built by mail().
 * The display tests go the other way under a TZ set by the LocalTime fixture, since the texts show
 * local time. The display functions return pointers into a ring of sixteen buffers, so a test that
 * keeps a text must count the calls made after it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "date/date.h"
#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mailview/mailhdr.h"
#include "support/exact_text.h"
#include "support/mail_time.h"
#include "support/sweep.h"

namespace {

using support::epoch_2006;
using support::mail;
using support::utc;

// German weekday abbreviation of a UTC instant (1970-01-01 was a Thursday).
std::string weekday_of(int64_t time) {
    // Index 0 is Sunday, so the Thursday of 1970-01-01, day 0, needs the offset of 4 used in the
    // return line.
    static const char *const names[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1
    // gives -((1 + 86399) / 86400) = -1, the day before the epoch, and -86400 gives -1 as well.
    int64_t days = time >= 0 ? time / 86400 : -((-time + 86399) / 86400);
    // In C++ the remainder of a negative number is negative or zero, so 7 is added and the
    // remainder taken again. Day -5 gives -1, then 6, a Saturday.
    return names[((days + 4) % 7 + 7) % 7];
}


// ---------------------------------------------------------------------------
// date_read_number

TEST(DateReadNumber, ReadsExactlyCountBytesAsAtoi) {
    // The marker stands for a text that is null or ends before count bytes, which keeps it apart
    // from a real 0: "7" with count 2 gives the marker, while "ab" has its two bytes and gives 0.
    struct Case {
        const char *text;
        // The number of bytes that must be there and that are read; later bytes have no say, so
        // "123" with count 2 is 12.
        size_t count;
        int32_t expected;
        const char *note;
    } cases[] = {
        {nullptr, 2, DATE_NUMBER_MARKER, "null"},
        {"", 2, DATE_NUMBER_MARKER, "empty"},
        {"7", 2, DATE_NUMBER_MARKER, "one byte of two"},
        {"202", 4, DATE_NUMBER_MARKER, "three bytes of four"},
        {"07", 2, 7, "leading zero"},
        {"7 ", 2, 7, "digit then blank"},
        {" 7", 2, 7, "blank then digit"},
        {"\t7", 2, 7, "tab then digit"},
        {"-1", 2, -1, "negative"},
        {"+5", 2, 5, "plus sign"},
        {"ab", 2, 0, "no digits"},
        {"--", 2, 0, "sign without digits"},
        {"123", 2, 12, "only the first two bytes"},
        {"2020", 4, 2020, "four digits"},
        {"20x0", 4, 20, "digits up to the first other byte"},
        {" -12", 4, -12, "blank, sign, digits"},
        {"99999", 4, 9999, "largest four-byte value"},
        {"-999", 4, -999, "smallest four-byte value"},
    };
    // The note is printed on failure because several texts differ only in blanks or tabs.
    for (const Case &c : cases) EXPECT_EQ(date_read_number(c.text, c.count), c.expected) << c.note;
}

// ---------------------------------------------------------------------------
// date_to_time

struct DateCase {
    // May be null, which date_to_time has to accept.
    const char *text;
    // The mail time, where 0 means that the text was not accepted as a date, except in the row for
    // the epoch itself, whose true value is 0.
    uint32_t expected;
    const char *note;
};

// The count is passed along because an array parameter is only a pointer and loses its length.
void expect_dates(const DateCase *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const DateCase &c = cases[i];
        // EXPECT rather than ASSERT, so one wrong row does not hide those after it. A null text is
        // replaced in the message, as a null char pointer must not be streamed.
        EXPECT_EQ(date_to_time(c.text), c.expected)
            << c.note << ": \"" << (c.text ? c.text : "(null)") << "\"";
    }
}

// A date needs at least one byte after its seconds: "01 Jan 2020 10:00:00" gives 0 here, while the
// same text with one blank added is read as UTC in the Zones test.
TEST(DateToTime, DegenerateTextsGiveZero) {
    const DateCase cases[] = {
        {nullptr, 0, "null"},
        {"", 0, "empty"},
        {"1", 0, "one byte for the day"},
        {",", 0, "comma only"},
        {"Wed, 1", 0, "day then end"},
        {"01 Jan", 0, "month ends the text"},
        {"01 Jan 2020", 0, "year ends the text"},
        {"01 Jan 2020 ", 0, "no time"},
        {"01 Jan 2020 10:00:00", 0, "text ends after the seconds"},
        {"01 Jan 2020 10:00 +0100", 0, "seconds are required"},
        {"01 Jan 2020 10-00-00 GMT", 0, "no colons"},
    };
    expect_dates(cases, sizeof cases / sizeof cases[0]);
}

// The zone offset is subtracted after the local time is summed. "01 Jan 2006 00:30:00 +0100" is
// 1800 - 3600 = -1800, stored as 4294965496. A year whose number is below 100 gets 2000 added, so
// both "99" and "0099" mean 2099.
TEST(DateToTime, ValidDates) {
    const DateCase cases[] = {
        {"Mon, 2 Jan 2006 03:04:05 +0100", mail(2006, 1, 2, 2, 4, 5), "one-digit day"},
        {"Mon, 02 Jan 2006 03:04:05 +0000", mail(2006, 1, 2, 3, 4, 5), "plain"},
        {"1 Jan 06 00:00:01 GMT", 1, "two-digit year, one second after the epoch"},
        {"01 Jan 2006 00:00:00 GMT", 0, "the epoch reads as no date"},
        {"01 Jan 2006 00:30:00 +0100", 0u - 1800u, "before the epoch wraps"},
        {"Sat, 29 Feb 2020 12:00:00 +0530", mail(2020, 2, 29, 6, 30), "leap day, eastern zone"},
        {"Sat, 29 Feb 2020 12:00:00 -0800", mail(2020, 2, 29, 20), "leap day, western zone"},
        {"31 Dec 2100 23:59:59 PST", mail(2101, 1, 1, 7, 59, 59), "last year, named zone"},
        {"01 Jan 99 00:00:00 GMT", mail(2099, 1, 1), "two-digit year 99"},
        {"01 Jan 0099 00:00:00 GMT", mail(2099, 1, 1), "four-byte year 0099"},
        {"01 Mar 2096 00:00:00 GMT", mail(2096, 3, 1), "after a leap day"},
        {"01 Mar 2100 00:00:00 GMT", mail(2100, 3, 1), "2100 is no leap year"},
        {"Wed,\t01\tJan\t2020\t10:00:00\t+0100", mail(2020, 1, 1, 9), "tabs"},
        {"Wed,\r\n 01  Jan   2020 \r\n 10:00:00 \r\n +0100", mail(2020, 1, 1, 9), "folded"},
        {"Wed,01 Jan 2020 10:00:00 +0100", mail(2020, 1, 1, 9), "no blank after the comma"},
        {"01 Jan 2020 10:00:00+0100", mail(2020, 1, 1, 9), "zone glued to the seconds"},
        {"Wed, 01 Jan 2020 10:00:00 +0100 (CET)", mail(2020, 1, 1, 9), "comment after the zone"},
    };
    expect_dates(cases, sizeof cases / sizeof cases[0]);
}

// Years from 2006 to 2100 are accepted, checked after the century is added: "05" becomes 2005 and
// "-1" becomes 1999, and both are refused, while "+6" becomes 2006. A year part must be two or
// four bytes long, so "020" and "02020" fail whatever their number.
TEST(DateToTime, YearsOutsideTheRangeGiveZero) {
    const DateCase cases[] = {
        {"01 Jan 2101 00:00:00 GMT", 0, "2101"},
        {"Tue, 15 Nov 1994 08:12:31 GMT", 0, "1994"},
        {"01 Jan 05 00:00:00 GMT", 0, "two-digit 2005"},
        {"Wed, 01 Mar 2000 00:00:00 GMT", 0, "2000"},
        {"01 Jan 020 00:00:00 GMT", 0, "three-byte year"},
        {"01 Jan 02020 00:00:00 GMT", 0, "five-byte year"},
        {"01 Jan -1 00:00:00 GMT", 0, "negative two-byte year is 1999"},
        {"01 Jan ab 00:00:00 GMT", 0, "year without digits is 2000"},
        {"01 Jan +6 00:01:00 GMT", mail(2006, 1, 1, 0, 1), "signed year read as atoi does"},
    };
    expect_dates(cases, sizeof cases / sizeof cases[0]);
}

// A shortened month matches the first name in calendar order that begins with it, so "Ju" is June
// and never July. The year is then searched from three bytes after the month's start: in "M  2020"
// that is the "2", but in "J 2020" it is the "0" behind it, which leaves the three-byte year "020"
// and gives 0.
TEST(DateToTime, MonthParts) {
    const DateCase cases[] = {
        {"01 Ju 2020 10:00:00 GMT", mail(2020, 6, 1, 10), "Ju is June"},
        {"01 Ma 2020 10:00:00 GMT", mail(2020, 3, 1, 10), "Ma is March"},
        {"01 May 2020 10:00:00 GMT", mail(2020, 5, 1, 10), "May"},
        {"01 Dec 2020 10:00:00 GMT", mail(2020, 12, 1, 10), "December"},
        {"01 M  2020 10:00:00 GMT", mail(2020, 3, 1, 10), "M is March, year search three bytes on"},
        {"01 A 2020 10:00:00 GMT", 0, "A then year search starts inside the year"},
        {"01 J 2020 10:00:00 GMT", 0, "year search starts at 020"},
        {"01 jan 2020 10:00:00 GMT", 0, "case matters"},
        {"01 Janu 2020 10:00:00 GMT", 0, "four letters never match"},
        {"01 January 2020 10:00:00 GMT", 0, "full name"},
        {"01 Xyz 2020 10:00:00 GMT", 0, "no month"},
    };
    expect_dates(cases, sizeof cases / sizeof cases[0]);
}

// Each month's whole name gives its month; the same name with its last two
// letters swapped, or with another first letter, is no month.
TEST(DateToTime, WholeMonthNames) {
    const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month) {
        // The table counts from 0, months from 1.
        const std::string name = names[month - 1];
        // "Jan" becomes "Jna". No month's last two letters are equal, so the swapped form differs
        // from the name each time, and it is no other month's name either.
        const std::string swapped = {name[0], name[2], name[1]};
        const std::string other_first = 'X' + name.substr(1);
        for (const std::string &part : {name, swapped, other_first}) {
            const std::string text = "01 " + part + " 2020 10:00:00 GMT";
            // Comparing part with name picks the expected value: the real name must give the first
            // of that month at 10:00, and the two altered forms must give 0.
            EXPECT_EQ(date_to_time(text.c_str()), part == name ? mail(2020, month, 1, 10) : 0u)
                << text;
        }
    }
}

// Only the first comma counts, wherever it stands. In "We,, 01 Jan" reading begins at the second
// comma, and in "01 Jan 2020 10:00:00 GMT (a,b)" it begins at "b)", so neither holds a date any
// more.
TEST(DateToTime, ReadingStartsAfterTheFirstComma) {
    const DateCase cases[] = {
        {"Wed, 01 Jan 2020 10:00:00 GMT", mail(2020, 1, 1, 10), "weekday and comma"},
        {"Wednesday, 01 Jan 2020 10:00:00 GMT", mail(2020, 1, 1, 10), "long weekday"},
        {"W, 01 Jan 2020 10:00:00 GMT", mail(2020, 1, 1, 10), "one-letter weekday"},
        {",ed, 01 Jan 2020 10:00:00 GMT", 0, "comma at the first byte"},
        {"W,d, 01 Jan 2020 10:00:00 GMT", 0, "comma at the second byte"},
        {"We,, 01 Jan 2020 10:00:00 GMT", 0, "comma at the third byte"},
        {"01 Jan 2020 10:00:00 GMT (a,b)", 0, "comma in a comment"},
    };
    expect_dates(cases, sizeof cases / sizeof cases[0]);
}

// A zone west of UTC adds to the result: 10:00 EST is 15:00 UTC, hence ten + 5 * 3600. A name has
// to be the whole rest of the text and in capitals; "EST " with a blank, "est", an unlisted name
// or a numeric zone that is too short all count as UTC instead of making the date invalid.
TEST(DateToTime, Zones) {
    // The clock time of most rows taken as UTC, so each expected value shows just the shift its
    // zone makes.
    const uint32_t ten = mail(2020, 1, 1, 10);
    const DateCase cases[] = {
        {"01 Jan 2020 10:00:00 EST", ten + 5 * 3600, "EST"},
        {"01 Jan 2020 10:00:00 EDT", ten + 4 * 3600, "EDT"},
        {"01 Jan 2020 10:00:00 CST", ten + 6 * 3600, "CST"},
        {"01 Jan 2020 10:00:00 CDT", ten + 5 * 3600, "CDT"},
        {"01 Jan 2020 10:00:00 MST", ten + 7 * 3600, "MST"},
        {"01 Jan 2020 10:00:00 MDT", ten + 6 * 3600, "MDT"},
        {"01 Jan 2020 10:00:00 PST", ten + 8 * 3600, "PST"},
        {"01 Jan 2020 10:00:00 PDT", ten + 7 * 3600, "PDT"},
        {"01 Jan 2020 10:00:00 UT", ten, "UT"},
        {"01 Jan 2020 10:00:00 GMT", ten, "GMT"},
        {"01 Jan 2020 10:00:00 EST (Eastern)", ten, "name followed by a comment"},
        {"01 Jan 2020 10:00:00 EST ", ten, "name followed by a blank"},
        {"01 Jan 2020 10:00:00 est", ten, "lower case name"},
        {"01 Jan 2020 10:00:00 CET", ten, "unlisted name"},
        {"01 Jan 2020 10:00:00 ", ten, "nothing after one blank"},
        {"01 Jan 2020 10:00:00 +01", ten, "numeric zone too short"},
        {"01 Jan 2020 10:00:00 +", ten, "sign alone"},
        {"01 Jan 2020 10:00:00 -0130", ten + 5400, "western hours and minutes"},
        {"01 Jan 2020 10:00:00 +1400", ten - 14 * 3600, "far east"},
        {"01 Jan 2020 10:00:00 +0100 (foo, bar)", 0, "reading starts after the comment's comma"},
        {"Wed, 01 Jan 2020 10:00:00 +0100 (foo, bar)", mail(2020, 1, 1, 9), "weekday comma first"},
        {"Tue 01 Jan 2020 10:00:00 GMT", 0, "weekday without comma"},
    };
    expect_dates(cases, sizeof cases / sizeof cases[0]);
}

// Day, hour, minute and second are not checked against their ranges but summed. Hour 99 is 4 days
// and 3 hours, so 1 January becomes 5 January 03:00; 31 February 2021 is three days past the 28th,
// so 3 March. A sum below the epoch wraps modulo 2^32.
TEST(DateToTime, ValuesCarryOverIntoNeighbouringUnits) {
    const DateCase cases[] = {
        {"31 Feb 2021 00:00:00 GMT", mail(2021, 3, 3), "day 31 of February"},
        {"29 Feb 2100 00:00:00 GMT", mail(2100, 3, 1), "leap day of a year without"},
        {"00 Jan 2020 00:00:00 GMT", mail(2019, 12, 31), "day 0"},
        {"31 Dec 2020 24:00:00 GMT", mail(2021, 1, 1), "hour 24"},
        {"01 Jan 2020 99:00:00 GMT", mail(2020, 1, 5, 3), "hour 99"},
        {"01 Jan 2020 10:60:60 GMT", mail(2020, 1, 1, 11, 1), "minute and second 60"},
        {"01 Jan 2020 -1:00:00 GMT", mail(2019, 12, 31, 23), "negative hour"},
        {"01 Jan 2020 10: 5:0  GMT", mail(2020, 1, 1, 10, 5), "blanks inside the time"},
        {"01 Jan 2006 -1:00:00 GMT", 0u - 3600u, "negative sum wraps"},
    };
    expect_dates(cases, sizeof cases / sizeof cases[0]);
}

// Every prefix of these texts, each in a block of exactly its size: reading
// must stop at the NUL wherever it falls.  A prefix that ends within the
// time (before its ninth byte) is no date.
TEST(DateToTime, EveryPrefixIsReadWithinItsBytes) {
    const char *texts[] = {
        "Mon, 2 Jan 2006 03:04:05 +0100 (CET)",
        "Wed,\t01  Ju \r\n 2020 \t 10:00:00-0130",
        "01 M  2020 10:00:00 PDT",
        "01 J 2020 10:00:00 GMT",
        "01 Jan 0099 00:00:00 +01",
        "Sat, 29 Feb 2020 12:00:00 EST",
        "x, , ,",
        "a,b",
    };
    for (const char *full : texts) {
        std::string text(full);
        // The first colon is the third byte of a time such as 10:00:00, so six bytes on from it is
        // the end of the seconds. In "01 M  2020 10:00:00 PDT" the colon is at 13 and the time
        // ends at 19.
        size_t time_end = text.find(':');
        // Without a colon there is no time, so every prefix, the whole text included, must give 0.
        time_end = time_end == std::string::npos ? text.size() : time_end + 6;
        // Runs up to and including the full length, so the whole text is read from its exact block
        // too.
        for (size_t length = 0; length <= text.size(); ++length) {
            support::ExactText prefix(text.substr(0, length));
            uint32_t got = date_to_time(prefix.get());
            // Longer prefixes have no expected value here, as some become dates and others do not;
            // they are run for the bounds of the reading alone.
            if (length <= time_end) {
                EXPECT_EQ(got, 0u) << "prefix of " << length << " of " << full;
            }
        }
    }
}

// Random texts from the tokens of dates, each in a block of exactly its size
// (the sanitizer build sees any read past it) and again followed, after its
// NUL, by a whole date: the result must not change.  A text is only read as a
// date when it holds a time, whose third and sixth bytes are colons.
TEST(DateToTime, RandomTokenTextsStayWithinTheirBytes) {
    const char *tokens[] = {"Mon", ",",    " ",   "\t",  "\r\n",     "01",    "1", "Jan",   "Ju",
                            "M",   "2020", "06",  "020", "10:00:00", "10:00", ":", "+0100", "-",
                            "+",   "GMT",  "EST", "(",   ")",        "-1",    "9", ""};
    // A fixed seed makes a failing text come up again on the next run with the same standard
    // library.
    std::mt19937 random(20240601);
    // The upper bound of this distribution is included, hence the - 1.
    std::uniform_int_distribution<size_t> pick(0, sizeof tokens / sizeof tokens[0] - 1);
    std::uniform_int_distribution<int> count(0, 12);
    int accepted = 0;
    // Every other text follows the shape of a date, one token per part, so
    // that many are read as dates.
    const std::vector<std::vector<const char *>> parts = {
        {"Mon, ", "", "x,"}, {"01", "1", "9", ""},
        {" ", "\t", ""},     {"Jan", "Ju", "M", ""},
        {" ", ""},           {"2020", "06", "020"},
        {" ", "\r\n"},       {"10:00:00", "10:00", ""},
        {" ", ""},           {"+0100", "GMT", "EST", "-", "(", ""}};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (round % 2) {
            // Draws one choice for each part in order; an empty choice leaves that part out, which
            // gives near misses as well as whole dates.
            for (const auto &choices : parts) text += choices[random() % choices.size()];
        } else {
            // The even rounds join 0 to 12 tokens in no order, so an empty text is among the
            // inputs.
            for (int n = count(random); n > 0; --n) text += tokens[pick(random)];
        }
        support::ExactText copy(text);
        uint32_t got = date_to_time(copy.get());
        // The NUL is added as a char, so it becomes part of the string and the whole date lies
        // behind it in the same buffer. A reader that ran past the NUL would find that date and
        // return another value.
        std::string followed = text + '\0' + "Wed, 01 Jan 2020 10:00:00 +0000";
        EXPECT_EQ(date_to_time(followed.c_str()), got) << text;
        if (got != 0) {
            // A text accepted with fewer than two colons would have been read without a full time.
            EXPECT_GE(std::count(text.begin(), text.end(), ':'), 2) << text;
            ++accepted;
        }
    }
    // Keeps the test from passing on refused texts alone, where the comparisons above would be 0
    // against 0.
    EXPECT_GT(accepted, 100) << "the texts should reach whole dates too";
}

// Dates made by tests/gen_date_fixture.py with their values computed by
// Python's email.utils.parsedate_to_datetime.
TEST(DateToTime, AgreesWithPythonsParserOnTheFixture) {
    std::ifstream in(MAILVIEW_SOURCE_DIR "/tests/data/dates.tsv");
    // The stream is tested here because an unreadable file would otherwise look like one without
    // rows.
    ASSERT_TRUE(in) << "tests/data/dates.tsv is missing";
    std::string line;
    size_t rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A row is the date text, a tab and the mail time in decimal. The first tab ends the text,
        // so a date in the fixture cannot itself hold tabs.
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::string text = line.substr(0, tab);
        uint32_t expected =
            static_cast<uint32_t>(std::strtoul(line.c_str() + tab + 1, nullptr, 10));
        EXPECT_EQ(date_to_time(text.c_str()), expected) << text;
        ++rows;
    }
    // Guards against a fixture that was cut short or holds little more than comments.
    EXPECT_GE(rows, 1000u);
}

// ---------------------------------------------------------------------------
// Display texts

// Sets TZ for one test and puts the previous value back afterwards.
class LocalTime : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *old = std::getenv("TZ");
        had_tz = old != nullptr;
        // Copied at once, because the pointer from getenv may no longer hold once setenv has
        // changed the variable.
        if (old) saved_tz = old;
    }
    // Runs after a failed test as well, so its zone does not reach later tests. An unset TZ is
    // kept apart from an empty one, since the C library treats the two differently.
    void TearDown() override {
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void use_zone(const char *zone) {
        setenv("TZ", zone, 1);
        // Makes the C library take over the new TZ now rather than at some later conversion.
        tzset();
    }
    bool had_tz = false;
    std::string saved_tz;
};

// The sum stays within 32 bits, so results run from 0 to 4294967295. With the epoch at 1136073600,
// mail time 3158893695 is the last before the wrap and 3158893696 gives 0, that is 1970. The same
// wrap brings mail times stored from before 2006 back to their true time.
TEST(TimeToTimeT, AddsTheEpochModulo2To32) {
    struct Case {
        uint32_t mailtime;
        int64_t expected;
        const char *note;
    } cases[] = {
        {0, epoch_2006, "0 converts like any other"},
        {mail(2006, 1, 2, 3, 4, 5), utc(2006, 1, 2, 3, 4, 5), "2006"},
        {0u - 1800u, epoch_2006 - 1800, "wrapped 2005 comes back"},
        {static_cast<uint32_t>(4294967296 - epoch_2006 - 1), 4294967295, "last before wrapping"},
        {static_cast<uint32_t>(4294967296 - epoch_2006), 0, "wraps to 1970"},
        {UINT32_MAX, epoch_2006 - 1, "largest mail time"},
    };
    for (const Case &c : cases) EXPECT_EQ(time_to_time_t(c.mailtime), c.expected) << c.note;
}

TEST_F(LocalTime, Utc) {
    use_zone("UTC0");
    uint32_t t = mail(2006, 1, 2, 3, 4, 5);
    EXPECT_STREQ(time_t_to_german_time(time_to_time_t(t)), "Mo, 02.01.2006 03:04:05");
    EXPECT_STREQ(time_to_german_date(t), "Mo, 02.01.2006");
    EXPECT_STREQ(time_to_german_datetime(t), "Mo, 02.01.2006 03:04");
    // Uses 1 rather than 0, since 0 would be shown as "Keine Angabe".
    EXPECT_STREQ(time_to_german_datetime(1), "So, 01.01.2006 00:00");
    EXPECT_STREQ(time_t_to_german_time(time_to_time_t(0u - 1800u)), "Sa, 31.12.2005 23:30:00");
    EXPECT_STREQ(time_t_to_german_time(utc(2020, 2, 29, 12)), "Sa, 29.02.2020 12:00:00");
    const char *week[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    for (unsigned day = 0; day < 7; ++day) // 2006-01-01 was a Sunday
        EXPECT_EQ(std::string(time_to_german_date(mail(2006, 1, 1 + day, 12))).substr(0, 2),
                  week[day]);
}

TEST_F(LocalTime, OneHourEastWithoutDaylightSaving) {
    // In a POSIX TZ string the offset is what must be added to local time to get UTC, so -1 lies
    // one hour east. The angle brackets allow a zone name with a sign and digits.
    use_zone("<+01>-1");
    uint32_t t = mail(2006, 1, 2, 3, 4, 5);
    EXPECT_STREQ(time_t_to_german_time(time_to_time_t(t)), "Mo, 02.01.2006 04:04:05");
    EXPECT_STREQ(time_to_german_datetime(mail(2020, 7, 1, 12)), "Mi, 01.07.2020 13:00");
    EXPECT_STREQ(time_to_german_date(mail(2006, 12, 31, 23, 30)), "Mo, 01.01.2007") << "next day";
}

TEST_F(LocalTime, CentralEuropeanWithDaylightSaving) {
    // The rules are spelled out in the string, so no zone files are needed: summer time runs from
    // the last Sunday of March at 02:00 to the last Sunday of October at 03:00, both local. In
    // 2020 these are 29 March and 25 October, each at 01:00 UTC.
    use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        int64_t time;
        const char *expected;
        const char *note;
    } cases[] = {
        {utc(2020, 1, 1, 12), "Mi, 01.01.2020 13:00:00", "winter"},
        {utc(2020, 7, 1, 12), "Mi, 01.07.2020 14:00:00", "summer"},
        {utc(2020, 3, 29, 0, 59, 59), "So, 29.03.2020 01:59:59", "before the switch"},
        {utc(2020, 3, 29, 1), "So, 29.03.2020 03:00:00", "after the switch"},
        {utc(2020, 10, 25, 0, 59, 59), "So, 25.10.2020 02:59:59", "before the switch back"},
        {utc(2020, 10, 25, 1), "So, 25.10.2020 02:00:00", "after the switch back"},
    };
    for (const Case &c : cases) EXPECT_STREQ(time_t_to_german_time(c.time), c.expected) << c.note;
}

TEST_F(LocalTime, FollowsAChangedZoneWithoutTzset) {
    use_zone("UTC0");
    EXPECT_STREQ(time_to_german_datetime(mail(2020, 1, 1, 12)), "Mi, 01.01.2020 12:00");
    // Set without tzset on purpose: the display function has to notice the change itself. A zone
    // kept from the call before would still give 12:00.
    setenv("TZ", "<+01>-1", 1);
    EXPECT_STREQ(time_to_german_datetime(mail(2020, 1, 1, 12)), "Mi, 01.01.2020 13:00");
}

// A 32-bit time_t (a 32-bit target whose C library has no 64-bit one) holds
// system times from 1901-12-13 20:45:52 to 2038-01-19 03:14:07 UTC; beyond
// them the conversion fails and the text is empty, never a wrapped date.
constexpr bool wide_time_t = sizeof(time_t) >= sizeof(int64_t);

// The text expected with a 64-bit time_t, or "" with a 32-bit one.
std::string if_wide(const std::string &text) {
    // Returned as a std::string so that EXPECT_EQ compares characters; between two char pointers
    // it would compare addresses.
    return wide_time_t ? text : "";
}

TEST_F(LocalTime, TimesThatCannotBeShownGiveEmptyTexts) {
    use_zone("UTC0");
    // The year of this time does not fit an int, so the text is empty whatever the width of
    // time_t.
    EXPECT_STREQ(time_t_to_german_time(INT64_MAX), "");
    EXPECT_STREQ(time_t_to_german_time(INT64_MIN), "");
    // The last year whose number fits an int, and the first that does not.
    EXPECT_EQ(time_t_to_german_time(utc(INT_MAX, 1, 1)),
              if_wide(weekday_of(utc(INT_MAX, 1, 1)) + ", 01.01.2147483647 00:00:00"));
    // Widened before the addition, as INT_MAX + 1 would overflow an int.
    EXPECT_STREQ(time_t_to_german_time(utc(int64_t{INT_MAX} + 1, 1, 1)), "");
    EXPECT_EQ(time_t_to_german_time(utc(-10000, 1, 1)),
              if_wide(weekday_of(utc(-10000, 1, 1)) + ", 01.01.-10000 00:00:00"));
    // The earliest time a 32-bit time_t holds, so it is shown with either width; one second less,
    // on the next line, needs the wider type.
    EXPECT_STREQ(time_t_to_german_time(INT32_MIN), "Fr, 13.12.1901 20:45:52");
    EXPECT_EQ(time_t_to_german_time(int64_t{INT32_MIN} - 1), if_wide("Fr, 13.12.1901 20:45:51"));
}

TEST_F(LocalTime, MailTimesBeyondTimeTGiveEmptyTexts) {
    use_zone("UTC0");
    // INT32_MAX minus the epoch, 2147483647 - 1136073600 = 1011410047.
    const uint32_t last_in_32_bits = static_cast<uint32_t>(INT32_MAX - epoch_2006);
    struct Case {
        uint32_t mailtime;
        std::string expected;
        const char *note;
    } cases[] = {
        {last_in_32_bits, "Di, 19.01.2038 03:14:07", "the last a 32-bit time_t holds"},
        {last_in_32_bits + 1, if_wide("Di, 19.01.2038 03:14:08"), "one second later"},
        {mail(2100, 12, 31, 23, 59, 59), if_wide("Fr, 31.12.2100 23:59:59"), "last year read"},
        {static_cast<uint32_t>(4294967296 - epoch_2006 - 1), if_wide("So, 07.02.2106 06:28:15"),
         "last before wrapping"},
        {static_cast<uint32_t>(4294967296 - epoch_2006), "Do, 01.01.1970 00:00:00",
         "wraps to 1970"},
        {0u - 1800u, "Sa, 31.12.2005 23:30:00", "wrapped 2005 comes back"},
    };
    // Goes through time_to_time_t first, so the rows past 3158893695 arrive as small positive
    // times and are shown even with a 32-bit time_t.
    for (const Case &c : cases)
        EXPECT_EQ(time_t_to_german_time(time_to_time_t(c.mailtime)), c.expected) << c.note;
    EXPECT_STREQ(time_to_german_datetime(last_in_32_bits), "Di, 19.01.2038 03:14");
    EXPECT_EQ(time_to_german_datetime(last_in_32_bits + 1), if_wide("Di, 19.01.2038 03:14"));
    EXPECT_EQ(time_to_german_date(last_in_32_bits + 1), if_wide("Di, 19.01.2038"));
}

TEST_F(LocalTime, NoDateGivesKeineAngabeWithoutTouchingTheRing) {
    use_zone("UTC0");
    // Takes one slot of the ring; the "Keine Angabe" calls that follow must take none, or the
    // fifteen texts below would already overwrite this one.
    const char *first = time_t_to_german_time(utc(2020, 1, 1));
    EXPECT_STREQ(time_to_german_date(0), "Keine Angabe");
    EXPECT_STREQ(time_to_german_datetime(0), "Keine Angabe");
    // Compares the two addresses, not the characters.
    EXPECT_EQ(time_to_german_date(0), time_to_german_datetime(0)) << "one shared text";
    // Fifteen more ring texts leave the first intact; the sixteenth reuses it.
    for (int i = 0; i < 15; ++i) time_t_to_german_time(utc(2021, 1, 1));
    // Has to come before the next call, which writes into this very buffer.
    EXPECT_STREQ(first, "Mi, 01.01.2020 00:00:00");
    // An address comparison again: the sixteenth text after the first lands in the same slot.
    // Where in the ring the test began makes no difference.
    EXPECT_EQ(time_t_to_german_time(utc(2021, 1, 1)), first);
}

TEST_F(LocalTime, RingOfSixteen) {
    use_zone("UTC0");
    const char *texts[17];
    // One call more than the ring has slots, each for another day, so the content tells which call
    // wrote a buffer last.
    for (int i = 0; i < 17; ++i) texts[i] = time_to_german_datetime(mail(2020, 1, 1 + i, 12));
    EXPECT_EQ(texts[0], texts[16]);
    EXPECT_STREQ(texts[0], "Fr, 17.01.2020 12:00") << "holds the seventeenth result";
    // The last sixteen results; a set of their addresses has sixteen members only if no two of
    // them share a buffer.
    std::set<const char *> buffers(texts + 1, texts + 17);
    EXPECT_EQ(buffers.size(), 16u);
    // Starts at 1 because the first text has been overwritten. Text i belongs to day 1 + i, so
    // texts[16] must read 17.01.2020.
    for (int i = 1; i < 17; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, ", %02d.01.2020 12:00", 1 + i);
        EXPECT_EQ(texts[i], weekday_of(utc(2020, 1, 1 + i)) + expected) << i;
    }
}

} // namespace
