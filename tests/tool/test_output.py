"""The command's output: golden text of the examples, JSON read back by
Python's json module, safe output, bodies left as they are, the pager and
the man page."""
from support import *  # noqa: F401,F403
import support


class GoldenTest(unittest.TestCase):
    """Each example message shows exactly as its golden output."""

    def test_examples(self):
        for golden, args in GOLDEN_RUNS:
            with self.subTest(golden=golden):
                status, out, err = run(args, cwd=EXAMPLES)
                self.assertEqual(status, 0, err)
                self.assertEqual(err, "")
                path = GOLDEN / golden
                if support.UPDATE:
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

    def test_controls_and_line_separators_are_escaped(self):
        # DEL and the C1 controls act on a terminal, U+2028 and U+2029 end a
        # line in JavaScript: none of them stands raw in a JSON line, whether
        # it comes raw or from an encoded word.
        cases = [
            ("DEL", "\x7f"),
            ("first C1", "\x80"),
            ("CSI", "\x9b2J"),
            ("last C1", "\x9f"),
            ("line separator", "\u2028"),
            ("paragraph separator", "\u2029"),
        ]
        for note, text in cases:
            raw = text.encode()
            encoded = b"=?utf-8?q?" + b"".join(b"=%02X" % b for b in raw) + b"?="
            for subject in (raw, encoded):
                with self.subTest(note=note, subject=subject):
                    message = b"From: a@example.org\nSubject: a" + subject + b"b\n\nx\n"
                    status, out, err = run(["--json", "-"], stdin=message)
                    self.assertEqual(status, 0, err)
                    self.assertNotIn(raw, out)
                    self.assertIn(b"\\u%04x" % ord(text[0]), out)
                    self.assertEqual(json.loads(out)["subject"], "a" + text + "b")
        # The characters beside them stand as they are.
        status, out, err = run(["--json", "-"],
                               stdin="Subject: \u00a0\u2027\u202a\n\nx\n".encode())
        self.assertIn("\u00a0\u2027\u202a".encode(), out)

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
