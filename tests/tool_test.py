#!/usr/bin/env python3
"""Drives the mailview command as a process.

    tool_test.py [--tool COMMAND] [--update-golden] [TestClass...]

--tool (or MAILVIEW_TOOL) names the command; it is split into words like a
shell command line, so that an emulator may stand in front of it.
MAILVIEW_SOURCE_DIR names the source tree, MAILVIEW_BUILD_DIR the build
folder (for the install test), MAILVIEW_CORPUS (or MAILVIEW_CORPUS_DIR) the
folder of real messages; the tests that need it are skipped, saying where
they looked, when it is missing.  --update-golden rewrites tests/golden/
from the command's present output.
"""
import email
import email.policy
import json
import mailbox
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = shlex.split(os.environ.get("MAILVIEW_TOOL", "mailview"))
SOURCE = pathlib.Path(os.environ.get("MAILVIEW_SOURCE_DIR", pathlib.Path(__file__).parent.parent))
EXAMPLES = SOURCE / "examples"
GOLDEN = SOURCE / "tests" / "golden"
EXAMPLE_NAMES = sorted(p.name for p in EXAMPLES.glob("*.eml"))
UPDATE = False

# Golden runs: (golden file, arguments after the command).
GOLDEN_RUNS = [(name[:-4] + ".txt", [name]) for name in EXAMPLE_NAMES] + [
    ("html-only.no-html.txt", ["--no-html", "html-only.eml"]),
    ("alternative-html.header.txt", ["--header", "alternative-html.eml"]),
]

ERROR_LINE = re.compile(r"^mailview: .+: .+$")


def run(args, stdin=None, env=None, cwd=None):
    """Runs the command; returns (exit status, stdout bytes, stderr text)."""
    full_env = dict(os.environ, TZ="UTC")
    full_env.pop("COLUMNS", None)
    full_env.update(env or {})
    done = subprocess.run(TOOL + args, input=stdin, capture_output=True, env=full_env,
                          cwd=cwd, timeout=300)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def reference_header(path, name):
    """A header field decoded by Python's email package, or None."""
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    value = message[name]
    return None if value is None else str(value)


def run_on_terminal(args, stdin=b"", env=None):
    """Runs the command with a pseudo terminal as standard output; returns
    (exit status, what the terminal got)."""
    import pty
    leader, follower = pty.openpty()
    full_env = dict(os.environ, TZ="UTC")
    full_env.pop("PAGER", None)
    full_env.update(env or {})
    with tempfile.TemporaryFile() as source:
        source.write(stdin)
        source.seek(0)
        process = subprocess.Popen(TOOL + args, stdin=source, stdout=follower,
                                   stderr=subprocess.DEVNULL, env=full_env)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the last writer has gone
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    return process.wait(timeout=60), shown


class GoldenTest(unittest.TestCase):
    """Each example message shows exactly as its golden output."""

    def test_examples(self):
        for golden, args in GOLDEN_RUNS:
            with self.subTest(golden=golden):
                status, out, err = run(args, cwd=EXAMPLES)
                self.assertEqual(status, 0, err)
                self.assertEqual(err, "")
                path = GOLDEN / golden
                if UPDATE:
                    path.write_bytes(out)
                self.assertEqual(out.decode("utf-8", "replace"),
                                 path.read_bytes().decode("utf-8", "replace"))

    def test_crlf_and_lf_show_alike(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in EXAMPLE_NAMES:
                raw = (EXAMPLES / name).read_bytes()
                lf = raw.replace(b"\r\n", b"\n")
                crlf = lf.replace(b"\n", b"\r\n")
                with self.subTest(name=name):
                    self.assertEqual(run(["-"], stdin=lf)[1], run(["-"], stdin=crlf)[1])


class JsonTest(unittest.TestCase):
    """--json gives one valid object per message with the display's fields."""

    def objects(self, args, **kw):
        status, out, err = run(["--json"] + args, **kw)
        self.assertEqual(status, 0, err)
        lines = out.decode("utf-8").splitlines()
        return [json.loads(line) for line in lines]

    def test_fields_of_every_example(self):
        objects = self.objects(EXAMPLE_NAMES, cwd=EXAMPLES)
        self.assertEqual([o["source"] for o in objects], EXAMPLE_NAMES)
        for obj in objects:
            with self.subTest(source=obj["source"]):
                status, out, _ = run([obj["source"]], cwd=EXAMPLES)
                shown = out.decode("utf-8", "replace")
                self.assertIn("Date: %s\n" % obj["date"], shown)
                body = obj["body"].replace("\r\n", "\n").replace("\r", "\n")
                self.assertTrue(shown.endswith(body if body.endswith("\n") else body + "\n"))
                for key in ("from", "subject"):
                    self.assertIn("%s: %s\n" % (key.capitalize(), obj[key]), shown)
                self.assertIsInstance(obj["attachments"], bool)
                self.assertIsInstance(obj["message_time"], int)

    def test_header_fields_match_python_email(self):
        for obj in self.objects(EXAMPLE_NAMES, cwd=EXAMPLES):
            for key in ("from", "to", "cc", "subject"):
                with self.subTest(source=obj["source"], field=key):
                    expected = reference_header(EXAMPLES / obj["source"], key)
                    self.assertEqual(obj[key], expected)

    def test_pdf_attachment_is_marked(self):
        (obj,) = self.objects(["pdf-attachment.eml"], cwd=EXAMPLES)
        self.assertTrue(obj["attachments"])
        (obj,) = self.objects(["plain-latin1.eml"], cwd=EXAMPLES)
        self.assertFalse(obj["attachments"])
        self.assertIsNone(obj["cc"])

    def test_hostile_bytes_stay_valid_json(self):
        # The JSON strings hold the library's text, bytes that are no UTF-8
        # replaced by U+FFFD as Python's decoder does; --raw writes the same.
        # A message without Content-Type keeps its body as it is.
        subject = b"quote \" backslash \\ esc \x1b[31m utf8 \xc3\xa4 del \x7f"
        body = b"line\ttab\x01 \xff\xc0 \xe2\x82x \xf0\x9f\x98 \xed\xa0\x80 \xc3\xa4\r\n"
        message = b"From: a@example.org\nSubject: " + subject + b"\n\n" + body
        (obj,) = self.objects(["-"], stdin=message)
        self.assertEqual(obj["subject"], subject.decode())
        self.assertEqual(obj["body"], body.decode("utf-8", "replace"))
        raw = run(["--raw", "-"], stdin=message)[1]
        self.assertIn(b"\nSubject: " + subject + b"\n", raw)
        self.assertIn(b"\n\n" + body + b"[mailview: raw body", raw)

    def test_header_and_stamp(self):
        before = int(time.time())
        (obj,) = self.objects(["--header", "--stamp", "plain-latin1.eml"], cwd=EXAMPLES)
        stamp = re.search(r"\r\nX-ZOLRecTime: (-?\d+)\r\n", obj["header"])
        self.assertIsNotNone(stamp, obj["header"])
        self.assertLessEqual(before, int(stamp.group(1)))
        self.assertLessEqual(int(stamp.group(1)), int(time.time()))
        self.assertTrue(obj["header"].startswith("Return-Path: <anna.schmidt@example.de>\r\n"))


    def test_fields_left_out_change_nothing(self):
        # Unless the header is written or matched, only the fields shown and
        # those the date and the body come from reach the library; --header
        # makes it parse every field.  What is shown must not differ.
        cases = [  # (header lines, note)
            (b"X-Long: a\n b\n\tc\nSubject: after a folded field\n", "continuation left out"),
            (b"Subject: one\nX-Other: x\n =?utf-8?q?not_subject?=\nSubject: two\n",
             "text field twice, folded field between"),
            (b"From: a@example.org\nFROM: b@example.org\nfrom : c@example.org\n",
             "address field twice, a name with a blank"),
            (b"Received: by x; Tue, 15 Nov 2016 08:12:31 +0100\nReceived: by y;\n"
             b" Wed, 16 Nov 2016 09:00:00 +0100\nDate: Thu, 17 Nov 2016 10:00:00 +0100\n",
             "first Received field gives the date"),
            (b"Received: no semicolon\nReceived: by y; Wed, 16 Nov 2016 09:00:00 +0100\n"
             b"date: Thu, 17 Nov 2016 10:00:00 +0100\n", "Received without a date"),
            (b"Content-type: multipart/mixed;\n boundary=\"b\"\nX-A: y\n"
             b"content-transfer-encoding: 7bit\nSubject: =?iso-8859-1?q?=E4?=\n",
             "multipart, names in other case"),
            (b"X-Only: a\n", "no field shown"),
        ]
        body = (b"\n--b\nContent-Type: text/plain\n\ntext\n--b\nContent-Type: application/pdf\n"
                b"Content-Disposition: attachment\n\n%PDF\n--b--\n")
        for lines, note in cases:
            raw = b"X-First: 1\n" + lines + body
            with self.subTest(note=note):
                for mode in ([], ["--list"]):
                    whole = self.objects(mode + ["--header", "-"], stdin=raw)
                    for obj in whole:
                        obj.pop("header", None)
                    self.assertEqual(self.objects(mode + ["-"], stdin=raw), whole)
                self.assertEqual(run(["--list", "-"], stdin=raw),
                                 run(["--list", "--header", "-"], stdin=raw))


class ErrorsTest(unittest.TestCase):
    """Bad input gives one line on stderr, the run goes on, the status tells."""

    def check_failure(self, args, reason, stdin=None, shown=0):
        status, out, err = run(args, stdin=stdin, cwd=EXAMPLES)
        self.assertEqual(status, 1, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertRegex(lines[0], ERROR_LINE)
        self.assertIn(reason, lines[0])
        self.assertEqual(out.count(b"\nDate: ") + out.startswith(b"Date: "), shown)
        return lines[0]

    def test_each_bad_input_then_a_good_message(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            (folder / "noheader.txt").write_bytes(b"\nJust some text\nwithout a header.\n")
            (folder / "nocolon.txt").write_bytes(b"Hello there\nno fields here\n\nbody\n")
            (folder / "empty.eml").write_bytes(b"")
            (folder / "plain").mkdir()
            big = (EXAMPLES / "pdf-attachment.eml").read_bytes()
            (folder / "big.eml").write_bytes(big)
            unreadable = folder / "unreadable.eml"
            cases = [
                ([str(folder / "missing.eml")], "cannot open"),
                ([str(folder / "noheader.txt")], "no mail header found"),
                ([str(folder / "nocolon.txt")], "no mail header found"),
                ([str(folder / "empty.eml")], "empty file"),
                ([str(folder / "plain")], "no Maildir"),
                (["--max-size", "1K", str(folder / "big.eml")], "larger than the size limit"),
            ]
            if os.geteuid() != 0:  # root reads any file
                unreadable.write_bytes(b"Subject: x\n\n")
                unreadable.chmod(0)
                cases.append(([str(unreadable)], "cannot open"))
            for args, reason in cases:
                with self.subTest(args=args):
                    line = self.check_failure(args[:-1] + [args[-1], "plain-latin1.eml"],
                                              reason, shown=1)
                    self.assertIn(args[-1], line)

    def test_max_size_counts_bytes(self):
        size = (EXAMPLES / "plain-latin1.eml").stat().st_size
        self.assertEqual(run(["--max-size", str(size), "plain-latin1.eml"], cwd=EXAMPLES)[0], 0)
        self.check_failure(["--max-size", str(size - 1), "plain-latin1.eml"], "size limit")

    def test_usage_errors(self):
        cases = [
            ["--bogus"],
            ["--show"],
            ["--show", "0", "plain-latin1.eml"],
            ["--show", "x", "plain-latin1.eml"],
            ["--show", "1"],
            ["--show", "1", "a", "b"],
            ["--list"],
            ["--list", "--show", "1", "plain-latin1.eml"],
            ["--max-size", "lots", "plain-latin1.eml"],
            ["--max-size", "0", "plain-latin1.eml"],
            ["--json=yes", "plain-latin1.eml"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(args, cwd=EXAMPLES)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith("mailview: "), err)

    def test_show_past_the_end(self):
        self.check_failure(["--show", "2", "plain-latin1.eml"], "no message 2")
        self.check_failure(["--show", "2", "missing.eml"], "cannot open")


def write_mbox(path, messages):
    """An mbox file written by Python's mailbox module (it quotes From lines)."""
    box = mailbox.mbox(path)
    for raw in messages:
        box.add(mailbox.mboxMessage(raw))
    box.flush()
    box.close()


def write_mboxrd(path, messages):
    """An mbox file with mboxrd quoting: every line of ">"s and "From " gets one
    more ">" (Python's mailbox module leaves some such lines unquoted)."""
    quoted = re.compile(rb"^(>*From )", re.M)
    with open(path, "wb") as f:
        for raw in messages:
            if raw.startswith(b"From "):  # the message's own envelope line
                raw = raw.split(b"\n", 1)[1] if b"\n" in raw else b""
            f.write(b"From mailview@example.org Mon Jan  1 00:00:00 2024\n")
            f.write(quoted.sub(rb">\1", raw))
            f.write(b"\n" if raw.endswith(b"\n") else b"\n\n")


class MailboxesTest(unittest.TestCase):
    """--list and --show over mbox files and Maildirs match the single files."""

    FROM_BODY = (b"From: x@example.org\nSubject: quoting\n"
                 b"Content-Type: text/plain; charset=us-ascii\n\n"
                 b"From here on the line was quoted.\nend\n")

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = pathlib.Path(self.folder.name)
        self.raws = [(EXAMPLES / n).read_bytes() for n in EXAMPLE_NAMES] + [self.FROM_BODY]

    def tearDown(self):
        self.folder.cleanup()

    def check_mailbox(self, box, raws=None, args=()):
        raws = self.raws if raws is None else raws
        status, out, err = run(["--list", str(box)])
        self.assertEqual(status, 0, err)
        lines = out.decode("utf-8").splitlines()
        self.assertEqual(len(lines), len(raws))
        for number, line in enumerate(lines, 1):
            self.assertRegex(line, r"^ +%d " % number)
        for number, raw in enumerate(raws, 1):
            with self.subTest(number=number):
                status, shown, err = run([*args, "--show", str(number), str(box)])
                self.assertEqual(status, 0, err)
                single = run([*args, "-"], stdin=raw)[1]
                self.assertEqual(shown, single)
        return lines

    def test_mbox(self):
        box = self.path / "box.mbox"
        write_mbox(str(box), self.raws)
        lines = self.check_mailbox(box)
        self.assertIn("+", lines[EXAMPLE_NAMES.index("pdf-attachment.eml")][26:29])
        status, out, _ = run(["--show", str(len(self.raws)), str(box)])
        self.assertIn(b"\nFrom here on the line was quoted.\nend\n", out)

    def test_mboxrd_quoting_is_undone_in_bodies_only(self):
        box = self.path / "rd.mbox"
        box.write_bytes(b"From a@example.org Mon Jan  1 00:00:00 2024\n"
                        b"From: a@example.org\nSubject: rd\n"
                        b"Content-Type: text/plain; charset=us-ascii\n\n"
                        b">From one\n>>From two\n>not from\n\n"
                        b"From b@example.org Mon Jan  1 00:00:00 2024\n"
                        b"From: b@example.org\n\nsecond\n")
        status, out, err = run(["--json", str(box)])
        self.assertEqual(status, 0, err)
        first, second = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual(first["body"], "From one\r\n>From two\r\n>not from\r\n")
        self.assertEqual(second["from"], "b@example.org")
        self.assertEqual(second["number"], 2)

    def test_quoted_lines_show_as_the_message_alone(self):
        # The quoting of a message of an mboxrd file is undone as it is
        # decoded: in a header field line ("From :" is one, the library's
        # From field when the whole header is kept), in the first body line
        # and after line ends at every place in the copy of the body, up to
        # its last bytes, with LF and CR LF, and in a body shown as it is (no
        # Content-Type).  Each shows as the unquoted message shown alone.
        lines = b"".join(b"x" * k + b"\n" + b">" * (k % 3) + b"From line %d\n" % k
                         for k in range(40))
        header = b"Subject: q\nFrom : anna@example.org\n"
        typed = header + b"Content-Type: text/plain; charset=us-ascii\n"
        bodies = [b"From first\n" + lines] + [lines + b"x" * k + b"\n>From last\n"
                                              for k in range(16)]
        raws = [(head + b"\n" + body).replace(b"\n", ends)
                for ends in (b"\n", b"\r\n") for head in (typed, header) for body in bodies]
        box = self.path / "quoted.mbox"
        write_mboxrd(str(box), raws)
        self.assertGreater(box.read_bytes().count(b"\n>From line"), len(raws) * 10)
        self.check_mailbox(box, raws)
        write_mboxrd(str(box), raws[:1])
        self.check_mailbox(box, raws[:1], ["--header"])

    def test_quoting_undone_however_the_message_was_found(self):
        # A message split at its envelope lines has every "From " looked at
        # on the way; one split by its Content-Length, or on several threads,
        # has its quoting looked for afterwards (the file is mapped and split
        # by threads from 1 MiB on: the next message fills it up).  Either
        # way the same lines are unquoted, with LF and with CR LF line ends.
        envelope = b"From a@example.org Mon Jan  1 00:00:00 2024\n"
        bodies = [  # (body as stored, note)
            (b"plain\n", "nothing quoted"),
            (b">From one\n>>From two\n>not from\n", "quoted lines"),
            (b"x >From inline\n>From\n>From_\nFrom bare\n", "no quoted line"),
            (b"text\n>>>From deep\n", "deeper quoting"),
        ]
        quoted = re.compile(rb"^>(>*From )", re.M)
        for body, note in bodies:
            for counted in (False, True):
                raw = (b"From: a@example.org\nSubject: q\n"
                       + (b"Content-Length: %d\n" % len(body) if counted else b"")
                       + b"Content-Type: text/plain; charset=us-ascii\n\n" + body)
                data = envelope + raw + b"\n" + envelope + message(b"next", b"y\n" * (1 << 19))
                expected = quoted.sub(rb"\1", body).replace(b"\n", b"\r\n")
                for ends in (b"\n", b"\r\n"):
                    stored = data.replace(b"\n", ends)
                    if counted and ends == b"\r\n":
                        stored = stored.replace(b"Length: %d" % len(body),
                                                b"Length: %d" % (len(body) + body.count(b"\n")))
                    with self.subTest(note=note, counted=counted, ends=ends):
                        box = self.path / "q.mbox"
                        box.write_bytes(stored)
                        for args in ([str(box)], ["--jobs", "3", str(box)], ["-"]):
                            status, out, err = run(["--json"] + args, stdin=stored)
                            self.assertEqual(status, 0, err)
                            first, second = [json.loads(l) for l in out.splitlines()]
                            self.assertEqual(first["body"].encode(), expected)
                            self.assertEqual(second["subject"], "next")

    def test_maildir(self):
        box = mailbox.Maildir(str(self.path / "Mail"))
        keys = [box.add(raw) for raw in self.raws]
        box.close()
        # The command takes a Maildir's files in the order of their names,
        # which need not be the order they were added in (the microseconds in
        # Python's names do not sort as numbers).
        order = sorted(range(len(keys)), key=lambda i: keys[i].encode())
        self.check_mailbox(self.path / "Mail", [self.raws[i] for i in order])

    def test_maildir_takes_files_and_links_to_files_only(self):
        # The folder's own note of each entry's kind decides, and a link is
        # followed to what it names.
        box = mailbox.Maildir(str(self.path / "Mail"))
        box.add(self.raws[0])
        box.close()
        new = self.path / "Mail" / "new"
        outside = self.path / "outside.eml"
        outside.write_bytes(self.raws[1])
        (new / "2-link").symlink_to(outside)
        (new / "3-folder").mkdir()
        (new / "4-folder-link").symlink_to(new / "3-folder")
        (new / "5-dangling").symlink_to(self.path / "nothing")
        os.mkfifo(new / "6-fifo")
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                status, out, err = run(["--jobs", jobs, "--json", str(self.path / "Mail")])
                self.assertEqual((status, err), (0, ""))
                self.assertEqual([json.loads(line)["number"] for line in out.splitlines()],
                                 [1, 2])

    def test_byte_order_mark_in_front_is_dropped(self):
        box = self.path / "bom.mbox"
        write_mboxrd(str(box), self.raws[:2])
        box.write_bytes(b"\xef\xbb\xbf" + box.read_bytes())
        self.assertEqual(len(run(["--list", str(box)])[1].splitlines()), 2)
        single = b"\xef\xbb\xbf" + self.raws[0]
        self.assertEqual(run(["-"], stdin=single)[1], run(["-"], stdin=self.raws[0])[1])

    def test_show_all_messages_of_an_mbox(self):
        box = self.path / "box.mbox"
        write_mbox(str(box), self.raws[:2])
        status, out, err = run([str(box)])
        self.assertEqual(status, 0, err)
        self.assertEqual(out.count(b"==> %s #" % str(box).encode()), 2)

    def test_list_fits_the_width(self):
        box = self.path / "box.mbox"
        long_subject = b"Subject: " + "Überlänge ".encode() * 30 + b"\n"
        write_mbox(str(box), self.raws + [long_subject + self.raws[0]])
        for columns in (40, 60, 100):
            with self.subTest(columns=columns):
                status, out, _ = run(["--list", str(box)], env={"COLUMNS": str(columns)})
                for line in out.decode("utf-8").splitlines():
                    self.assertLessEqual(len(line), columns, line)

    def test_no_progress_when_stderr_is_no_terminal(self):
        box = self.path / "big.mbox"
        write_mbox(str(box), self.raws * 400)
        status, out, err = run(["--list", str(box)])
        self.assertEqual(status, 0)
        self.assertEqual(err, "")
        self.assertEqual(len(out.splitlines()), len(self.raws) * 400)

    def test_oversized_message_in_an_mbox(self):
        box = self.path / "box.mbox"
        write_mbox(str(box), self.raws)
        index = EXAMPLE_NAMES.index("pdf-attachment.eml")
        status, out, err = run(["--list", "--max-size", "1500", str(box)])
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^mailview: .*box.mbox: message %d: message larger than the "
                              r"size limit: \d+ bytes, limit 1500 \(raise it with --max-size\)\n$"
                         % (index + 1))
        self.assertEqual(len(out.splitlines()), len(self.raws) - 1)


class OptionsTest(unittest.TestCase):
    """Help, version, and the options that map to the library's choices."""

    def test_help_names_every_option(self):
        status, out, _ = run(["--help"])
        self.assertEqual(status, 0)
        for option in ("--list", "--show", "--no-html", "--lang", "--delimiter", "--header",
                       "--stamp", "--json", "--max-size", "--help", "--version"):
            self.assertIn(option.encode(), out)

    def test_version(self):
        status, out, _ = run(["--version"])
        self.assertEqual(status, 0)
        self.assertRegex(out.decode(), r"^mailview \d+\.\d+\.\d+\n$")

    def test_stdin_without_a_file(self):
        raw = (EXAMPLES / "plain-latin1.eml").read_bytes()
        self.assertEqual(run([], stdin=raw)[1], run(["plain-latin1.eml"], cwd=EXAMPLES)[1])

    def test_lang_picks_the_fallback_charset(self):
        message = b"From: a@example.org\nSubject: =?x-unknown?Q?=B1?=\n\n"
        cases = [([], "\u00b1"), (["--lang", "de"], "\u00b1"), (["--lang", "pl"], "\u0105"),
                 (["--lang=pl"], "\u0105"), (["--lang", "PL"], "\u00b1")]
        for args, subject in cases:
            with self.subTest(args=args):
                status, out, err = run(args + ["--json", "-"], stdin=message)
                self.assertEqual(status, 0, err)
                self.assertEqual(json.loads(out)["subject"], subject)

    def test_no_html_shows_the_notice(self):
        status, out, _ = run(["--no-html", "html-only.eml"], cwd=EXAMPLES)
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith("Diese E-Mail ist nicht anzeigbar.\n".encode()), out)

    def test_delimiter_replaces_the_boundary(self):
        # With a delimiter found nowhere in the body, no part is displayable.
        status, out, _ = run(["--delimiter", "--nowhere", "pdf-attachment.eml"], cwd=EXAMPLES)
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith("Diese E-Mail ist nicht anzeigbar.\n".encode()), out)
        status, out, _ = run(["--delimiter", "--mix-2024-017", "pdf-attachment.eml"],
                             cwd=EXAMPLES)
        self.assertEqual(out, run(["pdf-attachment.eml"], cwd=EXAMPLES)[1])

    def test_terminal_output_shows_control_characters(self):
        message = (b"From: a@example.org\nSubject: red \x1b[31m\n"
                   b"Content-Type: text/html; charset=utf-8\n\n<p>over\rwrite</p>\n")
        # A pseudo terminal on standard output turns ESC into its caret form.
        import pty
        leader, follower = pty.openpty()
        done = subprocess.run(TOOL + ["--no-pager", "-"], input=message, stdout=follower,
                              stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC"), timeout=60)
        os.close(follower)
        shown = os.read(leader, 65536)
        os.close(leader)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"Subject: red ^[[31m", shown)
        # The HTML text keeps the lone CR; it is shown as a line end (the
        # terminal adds its CR to every LF).
        self.assertIn(b"\nover\r\nwrite", shown)

def message(subject=b"test", body=b"body\n", extra=b""):
    return (b"From: Anna <anna@example.org>\nTo: bernd@example.net\nSubject: " + subject +
            b"\n" + extra + b"Content-Type: text/plain; charset=utf-8\n\n" + body)


def control_bytes(data):
    """The bytes of data that are control characters other than LF and TAB,
    C1 controls in their UTF-8 form included."""
    text = data.decode("utf-8")  # raises when it is no valid UTF-8
    return [c for c in text if (ord(c) < 0x20 and c not in "\n\t") or 0x7F <= ord(c) <= 0x9F]


class SafeOutputTest(unittest.TestCase):
    """Plain output is valid UTF-8 without control characters but LF and TAB
    and without CR, through a pipe and on a terminal, for text, names and
    errors alike; --raw writes the library's bytes."""

    SUBJECT = b"esc \x1b]0;pwned\x07 csi \x9b31m c1 \xc2\x9b bell \x07 bad \xff\xc3"
    BODY = b"esc \x1b[2J csi \x9b31m c1 \xc2\x85 nul\x01 del \x7f\r\ncr\ralone \xfe\n"

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = pathlib.Path(self.folder.name)
        self.name = self.path / "x\n\x1b]0;pwned\x07.eml"
        self.name.write_bytes(message(self.SUBJECT, self.BODY))

    def tearDown(self):
        self.folder.cleanup()

    def check_safe(self, out):
        self.assertEqual(control_bytes(out), [], out)
        self.assertNotIn(b"\r", out)

    def test_pipe_and_terminal(self):
        cases = [[str(self.name)], [str(self.name), str(self.name)], ["--list", str(self.name)],
                 ["--header", str(self.name)], [str(self.path / "missing\x1b[31m\n.eml")]]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(["--no-pager"] + args)
                self.check_safe(out)
                self.check_safe(err.encode())
                self.assertLessEqual(len(err.splitlines()), 1)
                status, shown = run_on_terminal(["--no-pager"] + args)
                # The terminal turns each LF into CR LF; nothing else is a CR.
                self.check_safe(shown.replace(b"\r\n", b"\n"))

    def test_what_is_shown(self):
        status, out, _ = run([str(self.name), str(self.name)])
        text = out.decode()
        self.assertIn("==> %s/x^J^[]0;pwned^G.eml <==\n" % self.path, text)
        # The library writes "*" for bytes that are no UTF-8, in header
        # values and decoded bodies alike.
        self.assertIn("Subject: esc ^[]0;pwned^G csi *31m c1 M-^[ bell ^G bad **\n", text)
        self.assertTrue(text.endswith("\n\nesc ^[[2J csi *31m c1 M-^E nul^A del ^?\n"
                                      "cr\nalone *\n"), text)

    def test_every_byte_after_runs_of_every_length(self):
        # A body left as it is shows through the safe form of text lines:
        # printable ASCII as it is, CR LF and a lone CR as LF, C0 controls
        # and DEL in caret form, C1 controls as "M-" and a caret form, no
        # UTF-8 as U+FFFD (as Python's decoder replaces it).  Each byte
        # follows a run of printable bytes of another length.  Python's json
        # module reads the JSON form back.
        def reference(data):
            text, out = data.decode("utf-8", "replace"), []
            for i, c in enumerate(text):
                code = ord(c)
                if c == "\r":
                    out.append("" if text[i + 1:i + 2] == "\n" else "\n")
                elif c in "\t\n" or 0x20 <= code < 0x7F or code > 0x9F:
                    out.append(c)
                elif code < 0x20 or code == 0x7F:
                    out.append("^" + ("?" if code == 0x7F else chr(code + 0x40)))
                else:
                    out.append("M-^" + chr(code - 0x80 + 0x40))
            return "".join(out)

        extra = [b"\xc3\xa4", b"\xe2\x82\xac", b"\xc2\x85", b"\xc2\x9f", b"\xf0\x9f\x98\x80"]
        bodies = []
        for pad in (lambda b: b % 19, lambda b: (b * 7) % 23):
            body = b"".join(b"." * pad(b) + bytes([b]) for b in range(1, 256))
            body += b"".join(b"-" * pad(k) + e for k, e in enumerate(extra)) + b"\n"
            bodies.append(("pad %d" % pad(10), body))
        # Each of these right after each other one: where a run of what is
        # shown as it is (ASCII, UTF-8 from U+00A0 on) meets what is not.
        atoms = [b"a", b"\xc3\xa4", b"\xc2\xa0", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xc2\x85",
                 b"\xc2\x9f", b"\xff", b"\xe2\x82", b"\xc3", b"\x1b", b"\t", b"\r\n", b"\n"]
        pairs = b"".join(a + b for a in atoms for b in atoms)
        bodies += [("pairs", pairs), ("pairs ending in a cut sequence", pairs + b"\xe2\x82")]
        for note, body in bodies:
            with self.subTest(note=note):
                status, out, err = run(["-"], stdin=b"From: a@example.org\n\n" + body)
                self.assertEqual(status, 0, err)
                shown = out.split(b"\n\n", 1)[1].rsplit(b"\n[mailview", 1)[0] + b"\n"
                crlf = re.sub(rb"(?<!\r)\n", b"\r\n", body)
                expected = reference(crlf)  # the display ends the last line
                self.assertEqual(shown.decode(), expected + ("" if expected.endswith("\n") else "\n"))
                # A JSON string holds the same bytes, escaped where JSON needs it.
                raw = b"From: a@example.org\n\n" + body
                (obj,) = [json.loads(l) for l in run(["--json", "-"], stdin=raw)[1].splitlines()]
                self.assertEqual(obj["body"], crlf.decode("utf-8", "replace"))

    def test_raw_writes_the_library_bytes(self):
        (obj,) = [json.loads(line) for line in run(["--json", str(self.name)])[1].splitlines()]
        status, out, _ = run(["--raw", str(self.name)])
        self.assertIn(b"\nSubject: " + obj["subject"].encode() + b"\n", out)
        self.assertIn(b"\x1b]0;pwned\x07 csi *31m c1 \xc2\x9b", out)
        body = self.BODY.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        body = body.replace(b"\x9b", b"*").replace(b"\xfe", b"*")  # no UTF-8: "*"
        self.assertTrue(out.endswith(b"\n\n" + body), out)
        self.assertEqual(obj["body"], body.decode("utf-8", "replace"))

    def test_line_ends_of_every_example(self):
        for name in EXAMPLE_NAMES:
            with self.subTest(name=name):
                self.check_safe(run([name], cwd=EXAMPLES)[1])


class LimitsTest(unittest.TestCase):
    """The size limit bounds time and memory: a file of known size is refused
    before it is read, a stream is read no further than the limit."""

    def check_refused(self, args, stdin=None, size=None):
        status, out, err = run(args, stdin=stdin)
        self.assertEqual(status, 1, err)
        self.assertEqual(out, b"")
        expected = "%d bytes" % size if size else "more than 1048576 bytes"
        self.assertRegex(err, r"^mailview: .+: message larger than the size limit: %s, "
                              r"limit 1048576 \(raise it with --max-size\)\n$" % expected)

    def test_zero_stream_and_sparse_file(self):
        self.check_refused(["--max-size", "1M", "/dev/zero"])
        with open("/dev/zero", "rb") as zero:
            done = subprocess.run(TOOL + ["--max-size", "1M", "-"], stdin=zero,
                                  capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"more than 1048576 bytes", done.stderr)
        with tempfile.TemporaryDirectory() as folder:
            sparse = os.path.join(folder, "sparse.eml")
            with open(sparse, "wb") as f:
                f.truncate(2 << 30)
            self.check_refused(["--max-size", "1M", sparse], size=2 << 30)


class MboxRulesTest(unittest.TestCase):
    """Messages begin only at envelope lines after an empty line; header ends
    at the first line that is no field."""

    def list_of(self, data):
        with tempfile.NamedTemporaryFile(suffix=".mbox") as box:
            box.write(data)
            box.flush()
            status, out, err = run(["--json", "--list", box.name])
        return status, [json.loads(line) for line in out.splitlines()], err

    def test_envelope_lines(self):
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        first = message(b"one", b"text\n\nFrom the start, it was odd.\n\nFrom me\nend\n")
        cases = [  # (mbox text, subjects listed, note)
            (envelope + first + b"\n" + envelope + message(b"two"), ["one", "two"], "body From"),
            (envelope + message(b"one") + b"\nFrom - Mon Jun  3 12:50:27 1996\n" + message(b"two"),
             ["one", "two"], "Thunderbird form"),
            (envelope + message(b"one") + b"\nFrom x Tue Mar 04 03:33:20 +0100 2003\n"
             + message(b"two"), ["one", "two"], "time zone"),
            (envelope + message(b"one", b"x\nFrom anna@example.org Mon Jan  1 00:00:00 2024\n"),
             ["one"], "no empty line before"),
            (envelope + message(b"one") + b"\nFrom -\n" + message(b"two"), ["one"], "no date"),
            (envelope + message(b"one") + b"\r\nFrom a Mon Jan  1 00:00 2024\r\n"
             + message(b"two"), ["one", "two"], "CR LF, HH:MM"),
            (envelope + message(b"one") + b"\nFrom x MON jAN  1 00:00:00 2024\n" + message(b"two")
             + b"\nFrom x sun dec 31 23:59:59 2023\n" + message(b"three"), ["one", "two", "three"],
             "weekday and month in any case"),
            (envelope + message(b"one") + b"\nFrom x Mon J@n  1 00:00:00 2024\n" + message(b"two"),
             ["one"], "no month"),
        ]
        for data, subjects, note in cases:
            with self.subTest(note=note):
                status, objects, err = self.list_of(data)
                self.assertEqual(status, 0, err)
                self.assertEqual([o["subject"] for o in objects], subjects)
        status, out, err = run(["-"], stdin=cases[0][0])
        self.assertIn(b"\nFrom the start, it was odd.\n\nFrom me\nend\n", out)

    def test_large_file_of_whole_pages(self):
        # Files from 1 MiB on are mapped; one of exactly 1 MiB ends on a page.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        head = envelope + message(b"one") + b"\n" + envelope + b"Subject: two\n\n"
        body = b"x" * (1048576 - len(head) - 4) + b"end\n"
        status, objects, err = self.list_of(head + body)
        self.assertEqual([o["subject"] for o in objects], ["one", "two"], err)
        with tempfile.NamedTemporaryFile(suffix=".mbox") as box:
            box.write(head + body)
            box.flush()
            (second,) = [json.loads(l) for l in run(["--json", "--show", "2", box.name])[1]
                         .splitlines()]
        # The whole body reached the library: its length (CR LF added) is in the note.
        self.assertIn(" of %d bytes not shown]" % (len(body) + 1), second["body_note"])

    def test_header_ends_at_a_line_that_is_no_field(self):
        raw = (b"From: a@example.org\nSubject: no empty line\n"
               b"Content-Type: text/plain; charset=us-ascii\n"
               b"counter to RFC 2822, there's no separating newline here\nsecond line\n")
        status, out, err = run(["--json", "-"], stdin=raw)
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out)["body"],
                         "counter to RFC 2822, there's no separating newline here\r\n"
                         "second line\r\n")

    def test_content_length(self):
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        inner = b"text\n\n" + envelope + b"Subject: inner\n\nstill one\n"

        def counted(subject, body, length=None):
            length = len(body) if length is None else length
            return message(subject, body, b"Content-Length: %d\n" % length)

        cases = [  # (mbox text, subjects listed, note)
            (envelope + counted(b"one", b"x\n") + envelope + message(b"two"), ["one", "two"],
             "count ends at an envelope line without an empty line before it"),
            (envelope + counted(b"one", b"x") + b"\n" + envelope + message(b"two"),
             ["one", "two"], "count leaves out the line end"),
            (envelope + counted(b"one", b"x\n") + b"\n" + envelope + message(b"two"),
             ["one", "two"], "count ends at the empty line"),
            (envelope + counted(b"one", inner) + b"\n" + envelope + message(b"two"),
             ["one", "two"], "an envelope line inside the counted body"),
            (envelope + counted(b"one", inner), ["one"], "counted to the end of the file"),
            (envelope + counted(b"one", inner, 3) + b"\n" + envelope + message(b"two"),
             ["one", "inner", "two"], "count that does not hold: the empty-line rule"),
            (envelope + counted(b"one", b"xy\n", 1) + envelope + message(b"two"), ["one"],
             "count inside a line: no split without an empty line"),
            (envelope + counted(b"one", b"x\n", 99) + envelope + message(b"two"), ["one"],
             "count past the end"),
            ((envelope + counted(b"one", b"x\n") + envelope + message(b"two"))
             .replace(b"\n", b"\r\n").replace(b"Length: 2", b"Length: 3"), ["one", "two"],
             "CR LF"),
        ]
        # The field at every place of a run of sixteen bytes that the line
        # starts are found in, its name in any case, in a file that is
        # mapped (from 1 MiB on), where a header is first looked at whole.
        for k in range(16):
            subject = b"s" * k
            name = [b"Content-Length", b"content-length", b"CONTENT-length"][k % 3]
            data = (envelope + counted(subject, inner).replace(b"Content-Length", name) + b"\n"
                    + envelope + message(b"two", b"y\n" * (1 << 19)))
            cases.append((data, [subject.decode(), "two"], "%s after %d bytes" % (name.decode(), k)))
        for data, subjects, note in cases:
            with self.subTest(note=note):
                status, objects, err = self.list_of(data)
                self.assertEqual(status, 0, err)
                self.assertEqual([o["subject"] for o in objects], subjects)
                piped = run(["--json", "--list", "-"], stdin=data)[1]  # read in blocks
                self.assertEqual([dict(json.loads(line), source=objects[0]["source"])
                                  for line in piped.splitlines()], objects)
        status, out, err = run(["--json", "-"], stdin=cases[3][0])
        self.assertIn("\nFrom anna@example.org Mon Jan  1 00:00:00 2024\r\nSubject: inner\r\n",
                      json.loads(out.splitlines()[0])["body"])

    def test_corpus_mbox_files(self):
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        if not folder or not os.path.isdir(folder):
            self.skipTest("no corpus at %s (set MAILVIEW_CORPUS)" % folder)
        # As mutt 2.2 counts them.  mutt opens simple.mbox.txt and
        # issue1189.mbox.txt as no message (no envelope line has a date) and
        # unmunged.mbox.txt not at all (a byte order mark before its first
        # line); the command keeps each as one message.
        cases = [("mime4j/mbox.rlug", 5), ("mimekit/mbox/content-length.mbox.txt", 25),
                 ("mimekit/mbox/simple.mbox.txt", 1), ("mimekit/mbox/issue1189.mbox.txt", 1),
                 ("mimekit/mbox/unmunged.mbox.txt", 1)]
        # Every other file that begins with an envelope line holds one message.
        others = [str(p.relative_to(folder)) for p in sorted(pathlib.Path(folder).rglob("*"))
                  if p.is_file() and p.read_bytes()[:8].lstrip(b"\xef\xbb\xbf").startswith(b"From ")
                  and str(p.relative_to(folder)) not in dict(cases)]
        self.assertGreater(len(others), 30)
        for name, count in cases + [(name, 1) for name in others]:
            with self.subTest(name=name):
                status, out, err = run(["--list", os.path.join(folder, name)])
                self.assertEqual(len(out.splitlines()) + len(err.splitlines()), count, err)


class MailboxErrorsTest(unittest.TestCase):
    """A Maildir folder that cannot be read is an error line and exit 1."""

    def maildir(self, folder):
        box = mailbox.Maildir(str(folder))
        box.add(message())
        box.close()
        return folder

    def test_cur_is_no_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            box = pathlib.Path(folder) / "Mail"
            (box / "new").mkdir(parents=True)
            (box / "cur").write_bytes(b"")
            status, out, err = run(["--list", str(box)])
            self.assertEqual(status, 1)
            self.assertEqual(err, "mailview: %s: cannot read cur/: Not a directory\n" % box)

    def test_unreadable_cur_and_folder_as_an_unprivileged_user(self):
        user = 65534 if os.geteuid() == 0 else None  # root reads any folder
        try:
            runs = subprocess.run(TOOL + ["--version"], capture_output=True, user=user,
                                  timeout=60).returncode == 0
        except PermissionError:
            runs = False
        if not runs:  # the build lies where that user may not go
            self.skipTest("the command cannot run as user %s here" % user)
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            box = self.maildir(pathlib.Path(folder) / "Mail")
            for target in (box / "cur", box):
                with self.subTest(target=target):
                    target.chmod(0)
                    done = subprocess.run(TOOL + ["--list", str(box)], capture_output=True,
                                          user=user, env=dict(os.environ, TZ="UTC"), timeout=60)
                    target.chmod(0o755)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.decode(), "mailview: %s: cannot read cur/: "
                                     "Permission denied\n" % box)


class MatchTest(unittest.TestCase):
    """--match keeps the messages that the library's field matching accepts."""

    MESSAGES = [
        message(b"=?iso-8859-1?q?Rechnung_f=FCr_M=E4rz?=", extra=b"X-Tag: red\n"),
        message(b"Hello World", extra=b"Cc: chef@example.org, zoe@example.com\n"),
        (b"From: chef@example.org\nSubject: Termin\nX-Tag: blue\n\nplain\n"),
    ]

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.box = os.path.join(self.folder.name, "box.mbox")
        write_mboxrd(self.box, self.MESSAGES)

    def tearDown(self):
        self.folder.cleanup()

    def test_rules(self):
        cases = [  # (rules, numbers kept, note)
            (["Subject:*für März"], [1], "only after decoding"),
            (["Subject:*=?iso*"], [], "the encoded form does not match"),
            (["subject:hello*"], [2], "name and pattern without case"),
            (["Cc:ZOE@example.com"], [2], "address of a list"),
            (["From:chef@example.org"], [3], "address field"),
            (["From:*chef*"], [], "no pattern for address fields"),
            (["X-Tag:*e*"], [1, 3], "field outside the catalogue"),
            (["X-Tag:*e*", "From:anna@example.org"], [1], "every rule holds"),
            (["X-Missing:*"], [], "absent field"),
            (["From:chef@example.org", "Subject:*termin*"], [3], "the example of --help"),
            (["To:*"], [], "a pattern is no address"),
        ]
        for rules, numbers, note in cases:
            args = [a for rule in rules for a in ("--match", rule)]
            with self.subTest(note=note):
                status, out, err = run(args + ["--json", self.box])
                self.assertEqual([json.loads(l)["number"] for l in out.splitlines()], numbers, err)
                status, out, err = run(args + ["--list", self.box])
                self.assertEqual([int(l.split()[0]) for l in out.splitlines()], numbers, err)
                status, out, err = run(args + [self.box])
                self.assertEqual(out.count(b"==> "), len(numbers))

    def test_show_n(self):
        status, out, err = run(["--match", "From:chef@example.org", "--show", "3", self.box])
        self.assertEqual(status, 0, err)
        self.assertIn(b"Subject: Termin\n", out)
        status, out, err = run(["-m", "From:chef@example.org", "-s", "1", self.box])
        self.assertEqual(status, 1)
        self.assertEqual(out, b"")
        self.assertIn("message 1: does not match every --match rule", err)

    def test_bad_rule_is_a_usage_error(self):
        for rule in ("Subject", ":x"):
            with self.subTest(rule=rule):
                self.assertEqual(run(["--match", rule, self.box])[0], 2)


class RawBodyTest(unittest.TestCase):
    """A body that the library leaves as it is is shown cut, with a line
    that says why."""

    def test_bodies_left_as_they_are(self):
        big = b"0123456789abcd\xc3\xa4\n" * 600000  # 10 MB, a two-byte character per line
        cases = [  # (message, reason)
            (b"From: a@example.org\nSubject: x\n\n" + big, "no Content-Type field"),
            (b"From: a@example.org\nContent-Type: text/plain; charset=utf-8\n"
             b"Content-Transfer-Encoding: 7-bit\n\n" + big, '"7-bit" is none the library knows'),
            (b"From: a@example.org\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
             b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted "
             b"printable\n\n" + big + b"--b--\n", "a part's transfer encoding"),
        ]
        for raw, reason in cases:
            with self.subTest(reason=reason):
                status, out, err = run(["-"], stdin=raw)
                self.assertEqual(status, 0, err)
                self.assertLess(len(out), 5000)
                note = out.decode().splitlines()[-1]
                self.assertRegex(note, r"^\[mailview: raw body, .*%s.*; \d+ of \d+ bytes not "
                                       r"shown\]$" % re.escape(reason))
                left, total = map(int, re.findall(r"(\d+) of (\d+) bytes", note)[0])
                body = out.split(b"\n\n", 1)[1].rsplit(b"\n[mailview", 1)[0]
                self.assertGreater(len(body) + body.count(b"\n"), 4080)
                self.assertEqual(total - left, len(body) + body.count(b"\n"))  # CR LF shown as LF
                (obj,) = [json.loads(l) for l in run(["--json", "-"], stdin=raw)[1].splitlines()]
                self.assertEqual(obj["body_note"], note)
                self.assertLessEqual(len(obj["body"].encode()), 4087)

    def test_short_raw_body_is_whole(self):
        status, out, err = run(["-"], stdin=b"From: a@example.org\n\nshort\n")
        self.assertTrue(out.endswith(b"\n\nshort\n[mailview: raw body, the message has no "
                                     b"Content-Type field; 0 of 7 bytes not shown]\n"), out)

    def test_body_length_with_cr_lf(self):
        # The library gets the body with CR LF line ends; a raw body's note
        # tells that length.  The copy is given room for a CR every 32 bytes
        # and grows for shorter lines.
        cases = [  # (body, note)
            (b"", "empty"),
            (b"\n", "one LF"),
            (b"\n" * 255, "one run of LF"),
            (b"\n" * 256 + b"x", "a run and one more"),
            (b"\n" * 100000, "empty lines: a copy grown several times"),
            (b"ab\n" * 1000, "LF lines"),
            (b"ab\r\n" * 500 + b"cd\n" * 500, "CR LF, then LF"),
            (b"a\rb\n\r\n\n\r", "lone CR, CR LF, LF, a CR at the end"),
        ]
        for body, note in cases:
            with self.subTest(note=note):
                raw = b"From: a@example.org\n\n" + body
                (obj,) = [json.loads(l) for l in run(["--json", "-"], stdin=raw)[1].splitlines()]
                bare = len(re.findall(rb"(?<!\r)\n", body))
                self.assertTrue(obj["body_note"].endswith(" of %d bytes not shown]" %
                                                          (len(body) + bare)), obj["body_note"])

    def test_body_copy_wherever_line_ends_fall(self):
        # The body is copied to CR LF in runs of bytes: each kind of line end
        # and each quoted line, after every number of bytes before it, falls
        # at each place of a run, across two runs and among the last bytes.
        # A body without Content-Type comes back whole as the copy, quoting
        # undone (the mboxrd way) and each bare LF made CR LF.
        pieces = [b"\n", b"\r\n", b"\r", b"\n\n", b"\r\r\n", b"\n\r\n", b"\n>From q\n",
                  b"\r\n>>From q\r\n", b"\n>x\n>\n", b"\n>From q\r\n>From r\n", b"\n>Fro\n"]
        bodies = [b"x" * k + piece + b"y" * (k % 7) + b"\n" for piece in pieces
                  for k in range(0, 200, 3)]
        bodies += [b"ab\n" * k + b">From q\n" + b"c" * (k % 5) + b"\n" for k in range(0, 70, 4)]
        raws = [b"From: a@example.org\nSubject: %d\n\n" % i + body
                for i, body in enumerate(bodies)]
        with tempfile.TemporaryDirectory() as folder:
            box = pathlib.Path(folder) / "edges.mbox"
            write_mboxrd(str(box), raws)
            status, out, err = run(["--json", str(box)])
        self.assertEqual(status, 0, err)
        shown = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(shown), len(bodies))
        for body, obj in zip(bodies, shown):
            with self.subTest(body=body):
                expected = re.sub(rb"(?<!\r)\n", b"\r\n", body)
                self.assertEqual(obj["body"].encode(), expected)


class PagerTest(unittest.TestCase):
    """On a terminal the output goes through $PAGER; --no-pager and pipes
    write directly."""

    def test_pager(self):
        raw = message()
        pager = {"PAGER": "sed 's/^/paged: /'"}
        status, shown = run_on_terminal(["-"], raw, env=pager)
        self.assertEqual(status, 0)
        self.assertIn(b"paged: Subject: test\r\n", shown)
        status, shown = run_on_terminal(["--no-pager", "-"], raw, env=pager)
        self.assertIn(b"\r\nSubject: test\r\n", shown)
        self.assertNotIn(b"paged", shown)
        self.assertNotIn(b"paged", run(["-"], stdin=raw, env=pager)[1])
        status, shown = run_on_terminal(["-"], raw, env={"PAGER": ""})
        self.assertIn(b"\r\nSubject: test\r\n", shown)


class NumberingTest(unittest.TestCase):
    """Several lists each begin with their mailbox's name; JSON numbers are
    always there."""

    def test_lists_and_numbers(self):
        with tempfile.TemporaryDirectory() as folder:
            one, two = os.path.join(folder, "one.mbox"), os.path.join(folder, "two.mbox")
            write_mboxrd(one, [message(b"a"), message(b"b")])
            write_mboxrd(two, [message(b"c")])
            status, out, err = run(["--list", one, two])
            lines = out.decode().splitlines()
            self.assertEqual([l for l in lines if not l.startswith(" ")],
                             ["==> %s <==" % one, "", "==> %s <==" % two])
            self.assertEqual([l.split()[0] for l in lines if l.startswith(" ")], ["1", "2", "1"])
            numbers = [json.loads(l)["number"] for l in run(["--json", one, "-"],
                                                            stdin=message())[1].splitlines()]
            self.assertEqual(numbers, [1, 2, 1])


class ManPageTest(unittest.TestCase):
    """mailview(1) is installed, formats without warnings and names every
    option of --help."""

    def test_installed_and_clean(self):
        build = os.environ.get("MAILVIEW_BUILD_DIR")
        if not shutil.which("groff") and os.environ.get("CI"):
            self.fail("groff is missing (.ci/run installs groff-base)")
        if not build or not shutil.which("groff"):
            self.skipTest("needs MAILVIEW_BUILD_DIR and groff")
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component",
                            "command"], check=True, capture_output=True)
            page = pathlib.Path(prefix) / "share" / "man" / "man1" / "mailview.1"
            self.assertTrue((pathlib.Path(prefix) / "bin" / "mailview").exists())
            done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", str(page)],
                                  capture_output=True)
            self.assertEqual(done.returncode, 0)
            self.assertEqual(done.stderr, b"")
            text = re.sub(r".\x08", "", done.stdout.decode()).replace("\u2010", "-")
        help_text = run(["--help"])[1].decode()
        options = set(re.findall(r"--[a-z][a-z-]+", help_text))
        self.assertEqual(options, set(re.findall(r"--[a-z][a-z-]+", text)) & options)
        for option in options:
            self.assertIn(option, text)


class OptionParsingTest(unittest.TestCase):
    """Short forms, "--" and options after the files."""

    def test_forms(self):
        with tempfile.TemporaryDirectory() as folder:
            dash = os.path.join(folder, "-x.eml")
            with open(dash, "wb") as f:
                f.write(message(b"dash"))
            os.chdir(folder)
            try:
                long_list = run(["--list", "--json", "--", "-x.eml"])
                self.assertEqual(long_list[0], 0, long_list[2])
                self.assertEqual(run(["-lj", "--", "-x.eml"])[1], long_list[1])
                self.assertEqual(run(["--", "-x.eml", "-l"])[0], 1)  # "-l" is a file here
                self.assertEqual(run(["-x.eml"])[0], 2)
                self.assertEqual(run(["-s", "1", "./-x.eml"])[1], run(["./-x.eml"])[1])
                self.assertEqual(run(["./-x.eml", "--list"])[1], run(["-l", "./-x.eml"])[1])
            finally:
                os.chdir(SOURCE)


class ParallelTest(unittest.TestCase):
    """--jobs N writes what one job writes, in mailbox order, errors included."""

    def test_same_output_as_one_job(self):
        raws = [(EXAMPLES / n).read_bytes() for n in EXAMPLE_NAMES]
        raws = (raws + [message(b"no header end", b"x"), b"not a mail\n"]) * 60
        with tempfile.TemporaryDirectory() as folder:
            box = os.path.join(folder, "box.mbox")
            write_mboxrd(box, raws)
            maildir = mailbox.Maildir(os.path.join(folder, "Mail"))
            for raw in raws[:40] + [b""]:  # an empty file is an error of its own
                maildir.add(raw)
            maildir.close()
            inputs = [box, os.path.join(folder, "Mail"), "-"]
            for mode in ([], ["--list"], ["--json"], ["--show", "7"], ["--match", "From:*"]):
                args = mode + (inputs[:1] if "--show" in mode else inputs)
                with self.subTest(mode=mode):
                    one = run(["--jobs", "1"] + args, stdin=raws[0])
                    for jobs in ("2", "5"):
                        self.assertEqual(run(["--jobs", jobs] + args, stdin=raws[0]), one)
                    self.assertIn(one[0], (0, 1))
            # On one file for both streams, each error stands where its message
            # would have been shown.
            for mode in ([], ["--list"]):
                merged = [subprocess.run(TOOL + ["--jobs", jobs] + mode + inputs[:2],
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         env=dict(os.environ, TZ="UTC"), timeout=300).stdout
                          for jobs in ("1", "5")]
                with self.subTest(merged=mode):
                    self.assertIn(b"no mail header found", merged[0])
                    self.assertEqual(merged[1], merged[0])
            for where in (box, os.path.join(folder, "Mail")):
                self.assertEqual(run(["--jobs", "3", "--max-size", "1500", "--list", where])[2],
                                 run(["--max-size", "1500", "--list", where])[2])

    def test_mbox_split_by_threads(self):
        # A file from 1 MiB on is mapped and its envelope lines found by the
        # threads in parts: the messages must be those one thread finds, and
        # those of the same bytes read from a pipe in blocks.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        inner = b"x\n\n" + envelope + b"y\n"
        counted = message(b"counted", inner, b"Content-Length: %d\n" % len(inner))
        quoting = b"x >From inline\n>>>From deep\n>From\n"
        counted_quoting = b">From counted\n\n" + envelope + quoting
        shapes = [envelope + message(b"plain", b"From the start\n>From quoted\n") + b"\n",
                  envelope + message(b"quoting", quoting) + b"\n",
                  envelope + message(b"counted quoting", counted_quoting,
                                     b"Content-Length: %d\n" % len(counted_quoting)) + b"\n",
                  envelope + counted + envelope + message(b"after the count") + b"\n",
                  envelope + message(b"bad count", b"z\n", b"Content-Length: 7\n") + envelope
                  + b"Subject: no empty line before\n\n\n",
                  (envelope + message(b"crlf") + b"\n").replace(b"\n", b"\r\n"),
                  b"From - \n" + message(b"no date") + b"\n"]
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        corpus = pathlib.Path(folder or "/nonexistent")
        generated = b"".join(shapes)
        boxes = {"generated": generated * ((1 << 20) // len(generated) + 2)}
        # Over tens of MiB the workers give back the pages of the parts behind
        # them; a count of several MiB runs over the envelope lines of many
        # parts.  Large messages keep it quick under the sanitizers.
        long_inner = inner * ((3 << 20) // len(inner))
        long_counted = message(b"long count", long_inner,
                               b"Content-Length: %d\n" % len(long_inner))
        text_line = b"x\n" + envelope + b"y" * 60 + b"\n"
        big = envelope + message(b"big", text_line * ((1 << 20) // len(text_line))) + b"\n"
        half = (big + generated) * 12
        boxes["large"] = half + envelope + long_counted + envelope + half
        if corpus.is_dir():
            real = b"".join((corpus / n).read_bytes().rstrip(b"\n") + b"\n\n" for n in (
                "mime4j/mbox.rlug", "mimekit/mbox/content-length.mbox.txt",
                "mimekit/mbox/simple.mbox.txt", "mimekit/mbox/issue1189.mbox.txt"))
            boxes["corpus"] = real * 2
        for name, data in boxes.items():
            self.assertGreater(len(data), 1 << 20)
            with self.subTest(box=name), tempfile.TemporaryDirectory() as where:
                box = os.path.join(where, "box.mbox")
                with open(box, "wb") as f:
                    f.write(data)
                for mode in (["--json", "--list"], []):
                    one = run(["--jobs", "1"] + mode + [box])
                    self.assertGreater(one[1].count(b"\n"), 50)
                    self.assertEqual(run(["--jobs", "8"] + mode + [box]), one)
                    piped = run(["--jobs", "1"] + mode + ["-"], stdin=data)
                    self.assertEqual(piped, (one[0], one[1].replace(box.encode(), b"-"),
                                             one[2].replace(box, "-")))

    def test_messages_across_part_edges(self):
        # The threads cut a mapped mbox file into parts of 2 MiB (smaller
        # ones at the end); each thread settles where the messages of its
        # part begin once the part before is settled.  Every case below
        # stands at an edge between two parts (a multiple of 2 MiB, so an
        # edge for parts of any size that divides it): the messages must be
        # the ones written, and the output that of one thread.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        fake = b"\n" + envelope + b"Subject: inner\n\nnot a message\n"
        edge = 2 << 20
        box = bytearray(b"\xef\xbb\xbf")  # a byte order mark before the first line
        subjects = []

        def shaped(subject, body, extra, crlf, separator):
            raw = envelope + message(subject, body, extra) + (b"\n" if separator else b"")
            return raw.replace(b"\n", b"\r\n") if crlf else raw

        def add(subject, body=b"x\n", extra=b"", crlf=False, separator=True):
            box.extend(shaped(subject, body, extra, crlf, separator))
            subjects.append(subject.decode())

        def counted(subject, body, separator=True):
            add(subject, body, b"Content-Length: %d\n" % len(body), separator=separator)

        def fill_to(position, crlf=False):
            # Messages until the next one begins at position.
            while position - len(box) > 40000:
                add(b"filler %d" % len(subjects), b"some text of a filler\n" * 1000)
            subject = b"filler %d" % len(subjects)
            room = position - len(box) - len(shaped(subject, b"\n", b"", crlf, True))
            self.assertGreaterEqual(room, 0)
            add(subject, b"z" * room + b"\n", crlf=crlf)
            self.assertEqual(len(box), position)

        # Envelope lines at an edge and a few bytes off it, the empty line
        # before them of LF or CR LF: the edge falls in "From", at its start,
        # or in the empty line.
        shifts = [(-2, False), (0, False), (1, False), (2, False), (0, True), (1, True), (3, True)]
        for k, (shift, crlf) in enumerate(shifts, 1):
            fill_to(k * edge + shift, crlf)
            add(b"at an edge %+d" % shift, crlf=crlf)
        k = len(shifts) + 1
        # A count from one part that lands on the first start of the next.
        fill_to(k * edge - 3000)
        counted(b"counted over an edge", b"text\n" + fake + b"y" * 5000 + b"\n")
        k += 1
        # A count that lands on an envelope line in the next part with no
        # empty line before it, before the first line there that would begin
        # a message, or after one inside the count.
        for before in (b"", fake):
            fill_to(k * edge - 500)
            counted(b"counted to a line after text", b"a\n" * 400 + before + b"b\n" * 100, False)
            add(b"after the count")
            k += 1
        # A count that does not hold: the line in the next part begins a
        # message.
        fill_to(k * edge - 500)
        inner = b"a\n" * 400 + b"\n" + envelope + message(b"begun by the empty line") + b"c\n"
        add(b"count that does not hold", inner, b"Content-Length: %d\n" % (len(inner) - 3))
        subjects.append("begun by the empty line")
        k += 1
        # A quoted "From " line (see undo_mbox_quoting) past the edge, in a
        # message that begins before it, with a count and without.
        for extra in (b"", b"Content-Length: 1032\n"):
            fill_to(k * edge - 500)
            add(b"quoted over an edge", b"q" * 999 + b"\n>From the next part\n" + b"r\n" * 6, extra)
            k += 1
        # A message over several parts, none of which begins a message:
        # envelope lines after text begin none.
        fill_to(k * edge - 1000)
        line = b"x\n" + envelope
        add(b"long over parts", line * ((5 << 20) // len(line)))
        # A count over several parts, across lines that would begin messages.
        counted(b"counted over parts", (b"y" * 100000 + fake) * 30)
        add(b"after the long ones")
        # A count that runs to the end of the file.
        counted(b"counted to the end", b"end\n" + fake, False)
        data = bytes(box)
        with tempfile.TemporaryDirectory() as where:
            path = os.path.join(where, "box.mbox")
            with open(path, "wb") as f:
                f.write(data)
            status, out, err = run(["--jobs", "1", "--json", "--list", path])
            self.assertEqual([json.loads(line)["subject"] for line in out.splitlines()], subjects)
            after = str(subjects.index("after the count") + 1)
            for mode in (["--json", "--list"], [], ["--max-size", "1000000", "--list"],
                         ["--show", after], ["--show", str(len(subjects) + 1)]):
                one = run(["--jobs", "1"] + mode + [path])
                for jobs in ("3", "8"):
                    with self.subTest(mode=mode, jobs=jobs):
                        self.assert_same_run(run(["--jobs", jobs] + mode + [path]), one)
            piped = run(["--jobs", "1", "--json", "--list", "-"], stdin=data)[1]
            self.assertEqual(piped, out.replace(json.dumps(path).encode(), b'"-"'))

    def assert_same_run(self, got, want):
        """The same exit status, standard error and output; a difference in
        a large output is shown by its first line."""
        self.assertEqual(got[::2], want[::2])
        lines = zip(got[1].splitlines(), want[1].splitlines())
        first = next(((n, a, b) for n, (a, b) in enumerate(lines, 1) if a != b), None)
        self.assertIsNone(first, "first line that differs (line, got, wanted)")
        self.assertEqual(len(got[1]), len(want[1]))

    def test_stdin_file_read_in_part(self):
        # Standard input may be a regular file whose first bytes someone read
        # already: what is left is the mailbox, also when it is large enough
        # to be mapped.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        skipped = b"a line read before\n" * 300
        box = b"".join(envelope + message(b"m%d" % i, b"x" * 200 + b"\n") + b"\n"
                       for i in range(6000))
        self.assertGreater(len(box), 1 << 20)
        with tempfile.TemporaryFile() as source:
            source.write(skipped + box)
            for jobs in ("1", "4"):
                with self.subTest(jobs=jobs):
                    source.seek(len(skipped))
                    done = subprocess.run(TOOL + ["--jobs", jobs, "--list", "-"], stdin=source,
                                          capture_output=True, env=dict(os.environ, TZ="UTC"),
                                          timeout=300)
                    self.assertEqual((done.returncode, done.stdout),
                                     run(["--jobs", jobs, "--list", "-"], stdin=box)[:2])

    def test_bad_job_counts(self):
        for value in ("0", "x", "257"):
            with self.subTest(value=value):
                self.assertEqual(run(["--jobs", value, "-"], stdin=message())[0], 2)



class CorpusTest(unittest.TestCase):
    """Every real message is shown or explained on one line; an mbox of all
    of them lists every message."""

    def setUp(self):
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        if not folder or not os.path.isdir(folder):
            self.skipTest("no corpus at %s (set MAILVIEW_CORPUS)" % folder)
        self.files = sorted(str(p) for p in pathlib.Path(folder).rglob("*")
                            if p.is_file() and p.parent.name != "LICENSES"
                            and p.suffix not in (".py", ".tsv", ".md"))

    def test_every_message(self):
        status, out, err = run(self.files)
        self.assertIn(status, (0, 1), err[-2000:])
        for line in err.splitlines():
            self.assertRegex(line, ERROR_LINE)
        self.assertGreater(out.count(b"==> "), len(self.files) * 9 // 10)

    def test_list_of_an_mbox_of_all_messages(self):
        with tempfile.TemporaryDirectory() as folder:
            box = os.path.join(folder, "corpus.mbox")
            raws = [pathlib.Path(f).read_bytes() for f in self.files]
            write_mboxrd(box, raws)
            status, out, err = run(["--list", box])
            self.assertIn(status, (0, 1), err[-2000:])
            listed = len(out.splitlines())
            failed = len(err.splitlines())
            self.assertEqual(listed + failed, len(raws), err)
            self.assertLess(failed, len(raws) // 20, err)

    def test_fields_left_out_change_nothing(self):
        # --header has every field parsed; without it only those shown and
        # those the date and the body come from are.
        with tempfile.TemporaryDirectory() as folder:
            box = os.path.join(folder, "corpus.mbox")
            write_mboxrd(box, [pathlib.Path(f).read_bytes() for f in self.files])
            for mode in (["--list"], ["--json", "--list"]):
                with self.subTest(mode=mode):
                    self.assertEqual(run(mode + [box]), run(mode + ["--header", box]))
            status, out, err = run(["--json", box])
            whole = run(["--json", "--header", box])
            self.assertEqual((status, err), (whole[0], whole[2]))
            objects = [json.loads(line) for line in whole[1].splitlines()]
            for obj in objects:
                del obj["header"]
            self.assertEqual([json.loads(line) for line in out.splitlines()], objects)


if __name__ == "__main__":
    if "--tool" in sys.argv:
        at = sys.argv.index("--tool")
        TOOL = shlex.split(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    if "--update-golden" in sys.argv:
        sys.argv.remove("--update-golden")
        UPDATE = True
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
