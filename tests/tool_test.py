#!/usr/bin/env python3
"""Drives the mailview command as a process.

    tool_test.py [--update-golden] [TestClass...]

MAILVIEW_TOOL names the command, MAILVIEW_SOURCE_DIR the source tree;
MAILVIEW_CORPUS (or MAILVIEW_CORPUS_DIR) the folder of real messages, whose
test is skipped when it is missing.  --update-golden rewrites
tests/golden/ from the command's present output.
"""
import email
import email.policy
import json
import mailbox
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = os.environ.get("MAILVIEW_TOOL", "mailview")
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
    done = subprocess.run([TOOL] + args, input=stdin, capture_output=True, env=full_env,
                          cwd=cwd, timeout=300)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def reference_header(path, name):
    """A header field decoded by Python's email package, or None."""
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    value = message[name]
    return None if value is None else str(value)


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
                self.assertTrue(shown.endswith(obj["body"] if obj["body"].endswith("\n")
                                               else obj["body"] + "\n"))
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
        # The JSON strings hold what the display shows; the library shows
        # every byte of the body that is no UTF-8 as "*".
        subject = b"quote \" backslash \\ esc \x1b[31m bad \xff\xfe utf8 \xc3\xa4 del \x7f"
        message = (b"From: a@example.org\nSubject: " + subject +
                   b"\nContent-Type: text/plain; charset=utf-8\n\nline\ttab\x01 \xff\xc0\n")
        (obj,) = self.objects(["-"], stdin=message)
        shown = run(["-"], stdin=message)[1].decode("utf-8", "replace")
        self.assertIn("\nSubject: %s\n" % obj["subject"], shown)
        self.assertIn("esc \x1b[31m", obj["subject"])
        self.assertTrue(shown.endswith("\n\n" + obj["body"]), (shown, obj["body"]))
        self.assertIn("tab\x01 **", obj["body"])

    def test_header_and_stamp(self):
        before = int(time.time())
        (obj,) = self.objects(["--header", "--stamp", "plain-latin1.eml"], cwd=EXAMPLES)
        stamp = re.search(r"\r\nX-ZOLRecTime: (-?\d+)\r\n", obj["header"])
        self.assertIsNotNone(stamp, obj["header"])
        self.assertLessEqual(before, int(stamp.group(1)))
        self.assertLessEqual(int(stamp.group(1)), int(time.time()))
        self.assertTrue(obj["header"].startswith("Return-Path: <anna.schmidt@example.de>\r\n"))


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

    def check_mailbox(self, box):
        status, out, err = run(["--list", str(box)])
        self.assertEqual(status, 0, err)
        lines = out.decode("utf-8").splitlines()
        self.assertEqual(len(lines), len(self.raws))
        for number, line in enumerate(lines, 1):
            self.assertRegex(line, r"^ +%d " % number)
        for number, raw in enumerate(self.raws, 1):
            with self.subTest(number=number):
                status, shown, err = run(["--show", str(number), str(box)])
                self.assertEqual(status, 0, err)
                single = run(["-"], stdin=raw)[1]
                self.assertEqual(shown, single)
        return lines

    def test_mbox(self):
        box = self.path / "box.mbox"
        write_mbox(str(box), self.raws)
        lines = self.check_mailbox(box)
        self.assertIn("+", lines[EXAMPLE_NAMES.index("pdf-attachment.eml")][26:29])
        status, out, _ = run(["--show", str(len(self.raws)), str(box)])
        self.assertIn(b"\nFrom here on the line was quoted.\r\nend\r\n", out)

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

    def test_maildir(self):
        box = mailbox.Maildir(str(self.path / "Mail"))
        for raw in self.raws:
            box.add(raw)
        box.close()
        self.check_mailbox(self.path / "Mail")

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
                              r"size limit\n$" % (index + 1))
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
        done = subprocess.run([TOOL, "-"], input=message, stdout=follower,
                              stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC"), timeout=60)
        os.close(follower)
        shown = os.read(leader, 65536)
        os.close(leader)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"Subject: red ^[[31m", shown)
        # The HTML text keeps the lone CR; on a terminal it becomes a blank.
        self.assertIn(b"\nover write", shown)


class CorpusTest(unittest.TestCase):
    """Every real message is shown or explained on one line; an mbox of all
    of them lists every message."""

    def setUp(self):
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        if not folder or not os.path.isdir(folder):
            self.skipTest("no corpus")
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


if __name__ == "__main__":
    if "--update-golden" in sys.argv:
        sys.argv.remove("--update-golden")
        UPDATE = True
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
