"""date_iso in JSON: the shown date as ISO 8601, compared with Python's
email.utils reading of the same Received or Date field."""
import datetime
import email.utils

from support import *  # noqa: F401,F403


def python_date(raw):
    """The instant Python reads from the field the device takes its date
    from (the first Received stamp, else Date), or None."""
    message = email.message_from_bytes(raw, policy=email.policy.compat32)
    received = message.get_all("Received")
    if received:
        text = str(received[0])
        if ";" not in text:
            return None, "Received"
        text = text.split(";", 1)[1]
        field = "Received"
    elif message.get("Date") is not None:
        text, field = str(message["Date"]), "Date"
    else:
        return None, None
    try:
        when = email.utils.parsedate_to_datetime(" ".join(text.split()))
    except (TypeError, ValueError, IndexError):
        return None, field
    if when.tzinfo is None:  # "-0000": UTC, its zone not known
        when = when.replace(tzinfo=datetime.timezone.utc)
    return when, field


# The device's mail time holds 2006 to 2100 only: Python's dates outside that
# have none in the command.
FIRST = datetime.datetime(2006, 1, 1, tzinfo=datetime.timezone.utc)
LAST = datetime.datetime(2101, 1, 1, tzinfo=datetime.timezone.utc)

# Dates that the device's parser reads otherwise than Python's, by file, with
# the reason.
DATE_EXCEPTIONS = {
    "mime4j/mimetools-testmsgs/multi-bad.msg":
        "a zone of three digits (-600): Python refuses the date, the device reads it with a "
        "two-digit year as 2095",
    "stalwart-mail-parser/malformed/019.eml":
        "the first line is no field line (a blank before its colon): Python reads the whole "
        "message as a body, the device reads the fields after it",
}


def two_digit_year(mine, python):
    """Whether the device read a two-digit year as 20YY where Python reads
    19YY: its mail time holds the years 2006 to 2100 only."""
    return (mine is not None and python is not None and python.year < 2000 and
            mine == python.replace(year=python.year + 100))


class DateIsoTest(unittest.TestCase):
    """date_iso holds the shown instant with the offset of the local time, or
    null; it agrees with Python's reading of the corpus."""

    def test_forms(self):
        cases = [
            # (Date field, TZ, date_iso, note)
            (b"Tue, 05 Mar 2024 14:07:09 +0100", "UTC", "2024-03-05T13:07:09+00:00", "to UTC"),
            (b"Tue, 05 Mar 2024 14:07:09 +0100", "Europe/Berlin", "2024-03-05T14:07:09+01:00",
             "winter time"),
            (b"Fri, 05 Jul 2024 14:07:09 -0700", "Europe/Berlin", "2024-07-05T23:07:09+02:00",
             "summer time"),
            (b"Fri, 05 Jul 2024 14:07:09 +0000", "Asia/Kolkata", "2024-07-05T19:37:09+05:30",
             "half-hour offset"),
            (b"Tue, 15 Nov 1994 08:12:31 GMT", "UTC", None, "before the device's years"),
            (b"no date at all", "UTC", None, "unreadable"),
        ]
        for date, zone, expected, note in cases:
            with self.subTest(note=note):
                raw = message(extra=b"Date: " + date + b"\n")
                status, out, err = run(["--json", "-"], stdin=raw, env={"TZ": zone})
                self.assertEqual(status, 0, err)
                self.assertEqual(json.loads(out)["date_iso"], expected)

    def test_no_date_field(self):
        status, out, err = run(["--json", "-"], stdin=message())
        self.assertEqual((status, json.loads(out)["date_iso"]), (0, None), err)

    def test_corpus_agrees_with_python(self):
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        if not folder or not os.path.isdir(folder):
            self.skipTest("no corpus (set MAILVIEW_CORPUS)")
        folder = pathlib.Path(folder)
        rows = [row.split("\t") for row in (folder / "INDEX.tsv").read_text().splitlines()[1:]]
        paths = [row[0] for row in rows if row[2] == "message"]
        status, out, err = run(["--json", "--list"] + [str(folder / path) for path in paths])
        objects = {}
        for line in out.splitlines():
            obj = json.loads(line)  # every line parses
            objects[obj["source"]] = obj
        used = set()
        compared = 0
        for path in paths:
            obj = objects.get(str(folder / path))
            if obj is None:
                continue  # not read; its error line is checked elsewhere
            when, field = python_date((folder / path).read_bytes())
            mine = obj["date_iso"]
            mine = datetime.datetime.fromisoformat(mine) if mine else None
            if two_digit_year(mine, when):
                continue
            if when is not None and not FIRST <= when < LAST:
                when = None
            with self.subTest(path=path, field=field):
                if mine != when:
                    self.assertTrue(path in DATE_EXCEPTIONS, "command %s, Python %s" % (mine, when))
                    used.add(path)
                elif mine is not None:
                    compared += 1
        self.assertEqual(set(DATE_EXCEPTIONS) - used, set(), "exceptions that no longer occur")
        self.assertGreater(compared, len(paths) // 3)
