"""--extract: a part's transfer-decoded bytes to standard output or a file,
and --extract all into a folder under safe names."""
import base64
import quopri

from support import *  # noqa: F401,F403
from test_parts import EXCEPTIONS, corpus_folder, corpus_messages, parts_of

PDF = b"%PDF-1.4\n\x00\x01\x02\xff binary \x1b[31m\n"


def multipart(*parts, boundary=b"b"):
    """A multipart/mixed message of (header lines, body) parts."""
    out = (b"From: anna@example.org\nSubject: parts\nContent-Type: multipart/mixed; boundary="
           + boundary + b"\n\n")
    for header, body in parts:
        out += b"--" + boundary + b"\n" + header + b"\n" + body + b"\n"
    return out + b"--" + boundary + b"--\n"


def attachment(name_parameters, body=b"x", encoding=b"7bit"):
    return (b"Content-Type: application/octet-stream\nContent-Transfer-Encoding: " + encoding +
            b"\nContent-Disposition: attachment; " + name_parameters + b"\n", body)


TEXT = (b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n",
        quopri.encodestring("Grüße, Welt =\n".encode("utf-8")))
BINARY = (b"Content-Type: application/pdf; name=\"rechnung.pdf\"\n"
          b"Content-Transfer-Encoding: base64\n", base64.encodebytes(PDF))
SAMPLE = multipart(TEXT, BINARY)


def saved(out):
    """{part number: file name} of the lines --extract all writes."""
    listing = {}
    for line in out.decode("utf-8").splitlines():
        number, name = line.split(" ", 1)
        listing[int(number)] = name
    return listing


class ExtractTest(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.path = os.path.join(self.folder.name, "sample.eml")
        with open(self.path, "wb") as f:
            f.write(SAMPLE)

    def test_parts_are_python_payloads(self):
        payloads = [part.get_payload(decode=True)
                    for part in email.message_from_bytes(SAMPLE).walk()]
        for number in (2, 3):
            with self.subTest(part=number):
                status, out, err = run(["--extract", str(number), self.path])
                self.assertEqual((status, out, err), (0, payloads[number - 1], ""))

    def test_output_file(self):
        target = os.path.join(self.folder.name, "out.pdf")
        status, out, err = run(["--extract", "3", "--output", target, self.path])
        self.assertEqual((status, out, err), (0, b"", ""))
        self.assertEqual(pathlib.Path(target).read_bytes(), PDF)

    def test_binary_is_refused_on_a_terminal(self):
        status, shown = run_on_terminal(["--extract", "3", self.path])
        self.assertEqual((status, PDF in shown), (1, False))
        status, shown = run_on_terminal(["--extract", "3", "--binary", self.path])
        self.assertEqual(status, 0)
        # Text goes to a terminal without being asked.
        status, shown = run_on_terminal(["--extract", "2", self.path])
        self.assertEqual((status, "Grüße".encode("utf-8") in shown), (0, True))

    def test_refused_parts(self):
        undecodable = multipart(TEXT, attachment(b"filename=a.gz", b"H4sI", b"x-gzip64"))
        cases = [
            # (message, part, exit status, text of the error line, note)
            (SAMPLE, "1", 1, "part 1 is a multipart", "a multipart has no content"),
            (SAMPLE, "9", 1, "no part 9 (the message has 3)", "a part it lacks"),
            (undecodable, "3", 1, 'unknown transfer encoding "x-gzip64"', "undecodable"),
        ]
        for raw, number, expected, text, note in cases:
            with self.subTest(note=note):
                source = os.path.join(self.folder.name, "in.eml")
                target = os.path.join(self.folder.name, "out.bin")
                pathlib.Path(source).write_bytes(raw)
                pathlib.Path(target).write_bytes(b"kept")
                status, out, err = run(["--extract", number, "--output", target, source])
                self.assertEqual((status, out), (expected, b""))
                self.assertRegex(err, ERROR_LINE)
                self.assertIn(text, err)
                self.assertEqual(pathlib.Path(target).read_bytes(), b"kept", "left alone")

    def test_usage_errors(self):
        for args in (["--extract", "0"], ["--extract", "x"], ["--extract", "all"],
                     ["--output", "f"]):
            with self.subTest(args=args):
                status, out, err = run(args + [self.path])
                self.assertEqual((status, out), (2, b""))

    def test_part_of_a_mailbox_message(self):
        box = os.path.join(self.folder.name, "box.mbox")
        write_mboxrd(box, [message(subject=b"one"), SAMPLE, message(subject=b"three")])
        status, out, err = run(["--extract", "3", "--show", "2", box])
        self.assertEqual((status, out, err), (0, PDF, ""))
        status, out, err = run(["--extract", "3", box])
        self.assertEqual((status, out, len(err.splitlines())), (2, b"", 1), "a mailbox needs --show")
        status, out, err = run(["--extract", "3", "--show", "2-3", box])
        self.assertEqual((status, out), (2, b""), "one message only")
        self.assertTrue(err.startswith("mailview: --extract takes one message"), err)
        # A mailbox large enough for the workers to split it in parts.
        write_mboxrd(box, [message(subject=b"%d" % i, body=b"x" * 1000 + b"\n")
                           for i in range(20000)] + [SAMPLE])
        status, out, err = run(["--extract", "3", "--show", "$", "--jobs", "4", box])
        self.assertEqual((status, out, err), (0, PDF, ""))


class ExtractAllTest(unittest.TestCase):
    """--extract all --output DIR: every part with content, each under a
    safe name inside DIR, listed as "NUMBER NAME" lines."""

    def extract_all(self, raw, prepare=None):
        top = tempfile.TemporaryDirectory()
        self.addCleanup(top.cleanup)
        folder = os.path.join(top.name, "saved")
        os.mkdir(folder)
        if prepare:
            prepare(folder)
        source = os.path.join(top.name, "in.eml")
        pathlib.Path(source).write_bytes(raw)
        status, out, err = run(["--extract", "all", "--output", folder, source])
        self.assertEqual(sorted(os.listdir(top.name)), ["in.eml", "saved"], "nothing outside")
        return status, saved(out), err, folder

    def test_safe_names(self):
        cases = [
            # (Content-Disposition parameters, saved name, note)
            (b'filename="../../etc/passwd"', "_.._etc_passwd", "a path that climbs"),
            (b'filename="/abs/report.pdf"', "_abs_report.pdf", "an absolute path"),
            (b'filename="a\\\\b.txt"', "a_b.txt", "a backslash"),
            (b"filename*=utf-8''a%00b%1B%5B31m.txt", "a_b_[31m.txt", "NUL and ESC"),
            (b"filename*=utf-8''%C2%9Bx.txt", "_x.txt", "a C1 control"),
            (b"filename*=iso-8859-1''%FF.txt", "\u00ff.txt", "a charset converted"),
            (b"filename*=utf-8''%FF%FE.txt", "__.txt", "invalid UTF-8"),
            (b'filename=".bashrc"', "bashrc", "a leading dot"),
            (b'filename=" .. "', "part-2", "dots and blanks only"),
            (b'filename=""', "part-2", "empty"),
            (b"filename*0=\"na\"; filename*1=\"me.txt\"", "name.txt", "continuations"),
            (b"filename=\"=?utf-8?q?R=C3=A9sum=C3=A9?= .pdf\"", "R\u00e9sum\u00e9 .pdf",
             "an encoded word"),
        ]
        for parameters, name, note in cases:
            with self.subTest(note=note):
                status, listing, err, folder = self.extract_all(
                    multipart(attachment(parameters)))
                self.assertEqual((status, listing, err), (0, {2: name}, ""))
                self.assertEqual(os.listdir(folder), [name])
                self.assertEqual(pathlib.Path(folder, name).read_bytes(), b"x")

    def test_long_name_is_cut_keeping_its_extension(self):
        status, listing, err, folder = self.extract_all(
            multipart(attachment(b'filename="' + "ä".encode("utf-8") * 500000 + b'.pdf"')))
        self.assertEqual(status, 0, err)
        name = listing[2]
        self.assertLessEqual(len(name.encode("utf-8")), 240)
        self.assertTrue(name.endswith("ä.pdf"), name[-10:])

    def test_clashes_are_numbered_and_nothing_is_overwritten(self):
        def prepare(folder):
            pathlib.Path(folder, "same.txt").write_bytes(b"old")
            os.symlink("/etc/passwd", os.path.join(folder, "same-2.txt"))
        raw = multipart(*[attachment(b'filename="same.txt"', b"new%d" % i) for i in range(3)])
        status, listing, err, folder = self.extract_all(raw, prepare)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(listing, {2: "same-3.txt", 3: "same-4.txt", 4: "same-5.txt"})
        self.assertEqual(pathlib.Path(folder, "same.txt").read_bytes(), b"old")
        self.assertTrue(os.path.islink(os.path.join(folder, "same-2.txt")))
        self.assertEqual(pathlib.Path(folder, "same-4.txt").read_bytes(), b"new1")

    def test_an_undecodable_part_is_an_error_and_no_file(self):
        raw = multipart(TEXT, attachment(b"filename=a.gz", b"H4sI", b"x-gzip64"),
                        attachment(b"filename=b.txt"))
        status, listing, err, folder = self.extract_all(raw)
        self.assertEqual(status, 1)
        self.assertEqual(listing, {2: "part-2", 4: "b.txt"})
        self.assertEqual(sorted(os.listdir(folder)), ["b.txt", "part-2"])
        self.assertRegex(err.strip(), ERROR_LINE)
        self.assertIn("part 3", err)

    def test_corpus_parts_are_python_payloads(self):
        folder = corpus_folder()
        if not folder:
            self.skipTest("no corpus (set MAILVIEW_CORPUS)")
        unlike = {(path, number) for path, number, what in EXCEPTIONS if what != "name"}
        compared = 0
        for path, raw in corpus_messages(folder):
            obj = parts_of(folder / path)
            walked = list(email.message_from_bytes(raw).walk())
            if obj is None or (path, "*") in unlike or len(obj["parts"]) != len(walked):
                continue  # the structures differ; test_parts says why
            status, listing, err, saved_to = self.extract_all(raw)
            for number, name in listing.items():
                if (path, number) in unlike:
                    continue
                with self.subTest(path=path, part=number):
                    expected = walked[number - 1].get_payload(decode=True)
                    self.assertEqual(pathlib.Path(saved_to, name).read_bytes(), expected)
                    compared += 1
        self.assertGreater(compared, 1000)
