"""Options: usage errors, option parsing, size limits and --match."""
from support import *  # noqa: F401,F403
import support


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
            (folder / "plain").mkdir()
            big = (EXAMPLES / "pdf-attachment.eml").read_bytes()
            (folder / "big.eml").write_bytes(big)
            unreadable = folder / "unreadable.eml"
            cases = [
                ([str(folder / "missing.eml")], "cannot open"),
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
            ["--list"],
            ["--list", "--parts", "plain-latin1.eml"],
            ["--extract", "all", "plain-latin1.eml"],
            ["--output", "x", "plain-latin1.eml"],
            ["--max-size", "lots", "plain-latin1.eml"],
            ["--max-size", "0", "plain-latin1.eml"],
            ["--json=yes", "plain-latin1.eml"],
            ["--stamp", "plain-latin1.eml"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(args, cwd=EXAMPLES)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith("mailview: "), err)

    def test_repeated_modes_and_the_match_hint(self):
        # A mode given twice is still one mode; the patterns that the hint
        # of --match suggests do match.
        for args in (["-l", "-l"], ["--list", "-l"], ["--show", "1", "--show", "1"]):
            with self.subTest(args=args):
                self.assertEqual(run(args + ["plain-latin1.eml"], cwd=EXAMPLES)[0], 0)
        status, out, err = run(["--match", "x", "-"])
        self.assertEqual(status, 2)
        hinted = re.search(r"such as (\S+) or (\S+)$", err.splitlines()[0])
        raw = message(b"Ihre Rechnung vom Mai")
        for rule in hinted.groups():
            with self.subTest(rule=rule):
                status, out, err = run(["--json", "--match", rule, "-"], stdin=raw)
                self.assertEqual((status, len(out.splitlines())), (0, 1), err)

    def test_show_past_the_end(self):
        self.check_failure(["--show", "2", "plain-latin1.eml"], "no message 2")
        self.check_failure(["--show", "2", "missing.eml"], "cannot open")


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
