#!/usr/bin/env python3
"""Generates tests/data/dates.tsv: mail date texts and the mail time that
Python's email.utils.parsedate_to_datetime gives for each (seconds since
2006-01-01 00:00:00 UTC, modulo 2**32 as date_to_time sums them).

Every text is a valid date of the years 2006 to 2100 in the fixed layout that
date_to_time reads: optional "Www, ", a day of one or two digits, a
three-letter month in title case, a year of four digits (or two digits for
2006 to 2068), hh:mm:ss, then a numeric zone or one of the ten zone names
both parsers know.  Left out on purpose, because the two readers rightly
differ there:
- two-digit years 69 to 99 (Python reads them as 1969 to 1999, we as 20xx);
- the zone -0000 (Python gives a time without zone), lower-case zone names
  and names outside the ten (Python knows more: UTC, Z, AST, ADT);
- a weekday without its comma, times without seconds, out-of-range fields,
  comments after the zone, and month names not in title case or longer than
  three letters (date_to_time refuses or reads them differently).
Separators are blanks only, so that a line holds one tab: text, tab, value.

  gen_date_fixture.py            writes the fixture
  gen_date_fixture.py --check    exits 1 when the fixture differs
"""

import calendar
import datetime
import email.utils
import os
import random
import sys

SEED = 20060101
RANDOM_ROWS = 3000
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "dates.tsv")

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
ZONE_NAMES = ["GMT", "UT", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT"]
EPOCH = datetime.datetime(2006, 1, 1, tzinfo=datetime.timezone.utc)


def date_text(rng, year, month, day, hour, minute, second, zone):
    """One date in the fixed layout, with the optional parts drawn at random."""
    blank = lambda: " " * rng.choice([1, 1, 1, 2])
    parts = []
    if rng.random() < 0.7:
        weekday = WEEKDAYS[calendar.weekday(year, month, day)]
        parts.append(weekday + "," + blank())
    day_text = str(day) if day < 10 and rng.random() < 0.5 else "%02d" % day
    year_text = "%02d" % (year - 2000) if year <= 2068 and rng.random() < 0.15 else "%04d" % year
    parts.append(day_text + blank() + MONTHS[month - 1] + blank() + year_text + blank())
    clock = "%02d:%02d:%02d" % (hour, minute, second)
    glued = zone[0] in "+-" and rng.random() < 0.05
    parts.append(clock + ("" if glued else blank()) + zone)
    return "".join(parts)


def random_zone(rng):
    if rng.random() < 0.4:
        return rng.choice(ZONE_NAMES)
    while True:
        sign = rng.choice("+-")
        hours = rng.randint(0, 14) if sign == "+" else rng.randint(0, 12)
        minutes = rng.choice([0, 0, 0, 30, 45, rng.randint(0, 59)])
        zone = "%s%02d%02d" % (sign, hours, minutes)
        if zone != "-0000":
            return zone


def random_row(rng):
    year = rng.randint(2006, 2100)
    month = rng.randint(1, 12)
    day = rng.randint(1, calendar.monthrange(year, month)[1])
    clock = (rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
    return date_text(rng, year, month, day, *clock, random_zone(rng))


def edge_rows(rng):
    """Ends of the range, leap days and the wrap below the epoch."""
    rows = []
    for zone in ["+0000", "+0100", "+1400", "-1200", "GMT", "PST", "EST"]:
        rows.append(date_text(rng, 2006, 1, 1, 0, 0, 1, zone))
        rows.append(date_text(rng, 2006, 1, 1, 0, 30, 0, zone))
        rows.append(date_text(rng, 2100, 12, 31, 23, 59, 59, zone))
    for year in [2008, 2020, 2096]:
        rows.append(date_text(rng, year, 2, 29, 12, 0, 0, "+0530"))
        rows.append(date_text(rng, year, 3, 1, 0, 0, 0, "-0800"))
    rows.append(date_text(rng, 2100, 2, 28, 23, 59, 59, "UT"))
    rows.append(date_text(rng, 2100, 3, 1, 0, 0, 0, "UT"))
    return rows


def mail_time(text):
    parsed = email.utils.parsedate_to_datetime(text)
    assert parsed.tzinfo is not None, text
    seconds = (parsed - EPOCH) // datetime.timedelta(seconds=1)
    return seconds % 2**32


def fixture_text():
    rng = random.Random(SEED)
    rows = edge_rows(rng) + [random_row(rng) for _ in range(RANDOM_ROWS)]
    lines = ["# date text<TAB>mail time by email.utils.parsedate_to_datetime;"
             " made by tests/gen_date_fixture.py"]
    lines += ["%s\t%d" % (text, mail_time(text)) for text in rows]
    return "\n".join(lines) + "\n"


def main():
    text = fixture_text()
    if sys.argv[1:] == ["--check"]:
        with open(FIXTURE, encoding="ascii") as current:
            if current.read() != text:
                print("tests/data/dates.tsv differs from what gen_date_fixture.py makes")
                return 1
        return 0
    os.makedirs(os.path.dirname(FIXTURE), exist_ok=True)
    with open(FIXTURE, "w", encoding="ascii") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
