"""--parts and --extract: the parts of a message as a standard MIME reading
sees them, compared with Python's email package, and parts saved to files."""
import email.header
import email.message

from support import *  # noqa: F401,F403


def corpus_folder():
    folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
    return pathlib.Path(folder) if folder and os.path.isdir(folder) else None


def corpus_messages(folder):
    """(path, raw bytes) of every single-message file of the corpus index."""
    rows = (folder / "INDEX.tsv").read_text().splitlines()[1:]
    for row in rows:
        path, _, form = row.split("\t")[:3]
        if form == "message":
            yield path, (folder / path).read_bytes()


def python_name(part):
    """get_filename(), with the encoded words that Python leaves in it
    decoded by Python's own decoder, as UTF-8 bytes as they were stored."""
    name = part.get_filename()
    if name is None:
        return None
    if "=?" in name:
        try:
            name = str(email.header.make_header(email.header.decode_header(name)))
        except (LookupError, ValueError):
            pass
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def python_parts(raw):
    """(type, file name, decoded size or None) of each part of Python's walk.
    The header blocks that Python reads as parts of a message/delivery-status
    are left out: this reading keeps the status as one part."""
    parts = []
    skip = set()
    for part in email.message_from_bytes(raw).walk():
        if id(part) in skip:
            continue
        if part.get_content_type() == "message/delivery-status" and part.is_multipart():
            skip.update(id(block) for block in part.walk() if block is not part)
            parts.append((part.get_content_type(), python_name(part), None))
            continue
        size = None
        if not part.is_multipart():
            payload = part.get_payload(decode=True)
            size = None if payload is None else len(payload)
        parts.append((part.get_content_type(), python_name(part), size))
    return parts


# Transfer encodings a reader decodes; with any other Python hands out the
# content as it is, and the command says it cannot be decoded.
KNOWN_ENCODINGS = {None, "7bit", "8bit", "binary", "base64", "quoted-printable",
                   "x-uuencode", "uuencode", "uue", "x-uue"}

# Where this reading and Python's differ, by file, part number ("*" for the
# whole structure) and what differs, with the reason.  Each is malformed mail.
BASE64_ONE_PAST = ("the base64 text ends one digit past a group of four: Python gives the "
                   "encoded text itself, the command the bytes of the whole groups")
FOLDED_BOUNDARY = ("the boundary is folded inside its quotes: unfolded (RFC 5322) it is found, "
                   "Python keeps the line break in it and finds no part")
RAW_8BIT_NAME = ("the file name holds raw 8-bit bytes: Python's reading replaces each by "
                 "U+FFFD, the command keeps what is valid UTF-8 or converts its charset")
NO_SEMICOLON = ("the Content-Type lacks its ';' before a parameter: Python keeps the parameter "
                "in the type, the command reads the type up to the white space")
EXCEPTIONS = {
    ("ddeboer-imap/boolean_decoded_content.eml", 5, "size"): BASE64_ONE_PAST,
    ("enmime/mail/mime-bad-content-transfer-encoding.raw", 2, "size"): BASE64_ONE_PAST,
    ("enmime/parts/extra-base64-character.raw", 2, "size"): BASE64_ONE_PAST,
    ("enmime/parts/extra-base64-character.raw", 3, "size"): BASE64_ONE_PAST,
    ("flanker/enclosed-broken-body.eml", 5, "size"): BASE64_ONE_PAST,
    ("php-mime-mail-parser/m0018", 3, "size"): BASE64_ONE_PAST,
    ("rspamd/fname.eml", 2, "size"): BASE64_ONE_PAST,
    ("rspamd/fname.eml", 3, "size"): BASE64_ONE_PAST,
    ("mail-mime-parser/m0021.txt", "*", "parts"): FOLDED_BOUNDARY,
    ("mime4j/mimetools-testmsgs/multi-badnames.msg", "*", "parts"): FOLDED_BOUNDARY,
    ("mime4j/mimetools-testmsgs/multi-clen.msg", "*", "parts"): FOLDED_BOUNDARY,
    ("mime4j/mimetools-testmsgs/multi-digest.msg", "*", "parts"): FOLDED_BOUNDARY,
    ("mime4j/mimetools-testmsgs/multi-simple.msg", "*", "parts"): FOLDED_BOUNDARY,
    ("stalwart-mail-parser/thirdparty/012.eml", "*", "parts"): FOLDED_BOUNDARY,
    ("enmime/mail/mime-bad-8bit-filename.raw", 3, "name"): RAW_8BIT_NAME,
    ("flanker/outlook-express.eml", 1, "name"): RAW_8BIT_NAME,
    ("flanker/russian-attachment-yahoo.eml", 5, "name"): RAW_8BIT_NAME,
    ("mikel-mail/attachment_emails/attachment_nonascii_filename.eml", 3, "name"): RAW_8BIT_NAME,
    ("mime4j/mimetools-testmsgs/multi-2evil.msg", 3, "name"):
        "an encoded word names its charset with an RFC 2231 language (US-ASCII*EN), "
        "which Python's decoder does not take",
    ("enmime/mail/mime-bad-content-type.raw", 3, "type"): NO_SEMICOLON,
    ("enmime/mail/mime-blank-media-name.raw", 3, "type"): NO_SEMICOLON,
    ("stalwart-mail-parser/malformed/017.eml", 1, "type"): NO_SEMICOLON,
    ("mimekit/messages/feedback-report.txt", "*", "parts"):
        "a byte order mark stands before the header: the command leaves it out, Python reads "
        "the whole message as a body",
    ("stalwart-mail-parser/thirdparty/003.eml", 5, "size"):
        "the Content-Transfer-Encoding has blanks after it, which Python does not strip",
}


NOTICE = "Diese E-Mail ist nicht anzeigbar."

# The command shows no message without a header field; Python reads one as
# a body.
NO_HEADER = "no mail header found"


def iconv_converts():
    """Whether the command's C library converts charsets beyond UTF-8 and
    ISO-8859-1: Debian has no conversion modules for big-endian mips, where
    such names keep their bytes."""
    raw = (b"Content-Type: application/pdf; name==?koi8-r?B?89DJ08/LLmRvYw==?=\n\nx\n")
    return parts_of(raw)["parts"][0]["file_name"] == "Список.doc"


def parts_of(path_or_raw):
    """The one JSON object that --parts --json writes, or None for a message
    without a header."""
    args = ["--parts", "--json"]
    if isinstance(path_or_raw, bytes):
        status, out, err = run(args + ["-"], stdin=path_or_raw)
    else:
        status, out, err = run(args + [str(path_or_raw)])
    lines = out.splitlines()
    if status == 1 and not lines and err.rstrip().endswith(NO_HEADER):
        return None
    if status not in (0, 1) or len(lines) != 1:
        raise AssertionError("--parts --json gave %d, %r, %s" % (status, out[:200], err))
    return json.loads(lines[0])


class PartsCorpusTest(unittest.TestCase):
    """Every single-message file of the corpus: the same parts, types, file
    names and decoded sizes as Python's email package walks, and --extract
    all saves the bytes get_payload(decode=True) gives."""

    def setUp(self):
        self.folder = corpus_folder()
        if not self.folder:
            self.skipTest("no corpus (set MAILVIEW_CORPUS)")
        self.iconv = iconv_converts()

    def compare(self, path, raw, used):
        obj = parts_of(self.folder / path)
        if obj is None:
            return
        ours = obj["parts"]
        theirs = python_parts(raw)
        if len(ours) != len(theirs):
            key = (path, "*", "parts")
            self.assertTrue(key in EXCEPTIONS,
                            "%s: %d parts, Python %d" % (path, len(ours), len(theirs)))
            used.add(key)
            return
        for part, (kind, name, size) in zip(ours, theirs):
            number = part["number"]
            checks = [("type", part["type"], kind), ("name", part["file_name"], name)]
            if part["error"] and part["error"].startswith("unknown transfer encoding"):
                self.assertNotIn(part["encoding"], KNOWN_ENCODINGS, (path, number))
            elif size is not None:  # Python decodes the parts without parts of their own
                checks.append(("size", part["size"], size))
            for what, mine, python in checks:
                if what == "name" and not self.iconv and mine and "\ufffd" in mine:
                    continue  # a charset this C library cannot convert
                if mine != python:
                    key = (path, number, what)
                    self.assertTrue(key in EXCEPTIONS, "%s part %d: %s %r, Python %r"
                                    % (path, number, what, mine, python))
                    used.add(key)

    def test_choice_agrees_with_the_body_shown(self):
        # The notice, the raw body's note and a decoded plain text each go
        # with what --parts says: a line of the body shown stands in the
        # content of the part marked.
        checked = 0
        for path, raw in corpus_messages(self.folder):
            obj = parts_of(self.folder / path)
            if obj is None:
                continue
            result, shown = obj["outcome"]["result"], obj["shown_part"]
            with self.subTest(path=path):
                if result == "notice":
                    self.assertEqual((obj["body"], shown), (NOTICE, None))
                    continue
                self.assertEqual("body_note" in obj, result == "unchanged")
                part = obj["parts"][shown - 1] if shown else None
                # UTF-8 is shown as it is; the device's rules for other
                # charsets and for parts it reads otherwise are its own.
                if (result != "decoded" or not part or part["type"] != "text/plain" or
                        part["charset"] != "utf-8" or obj["outcome"]["disagreement"]):
                    continue
                # Lines without character references, and without the "*"
                # the device writes for a byte its charset lacks.
                lines = [l.strip() for l in obj["body"].splitlines()
                         if len(l.strip()) > 3 and not set(l) & set("&*\ufffd")]
                if not lines:
                    continue
                status, content, err = run(["--extract", str(shown), str(self.folder / path)])
                # The device takes the white space at the start of a line out.
                text = "".join(content.decode("utf-8", "replace").split())
                self.assertIn("".join(lines[0].split()), text)
                checked += 1
        self.assertGreater(checked, 50)

    def test_parts_agree_with_python(self):
        used = set()
        for path, raw in corpus_messages(self.folder):
            with self.subTest(path=path):
                self.compare(path, raw, used)
        unused = set(EXCEPTIONS) - used
        if not self.iconv:  # names this C library cannot convert are not compared
            unused = {key for key in unused if key[2] != "name"}
        self.assertEqual(unused, set(), "exceptions that no longer occur")


def nested(depth, inner=b"Content-Type: text/plain; charset=utf-8\n\ndeep\n"):
    """A message of depth multiparts, each inside the one before."""
    head = tail = b""
    for level in range(depth):
        head += (b"Content-Type: multipart/mixed; boundary=b%d\n\n--b%d\n" % (level, level))
        tail = b"\n--b%d--\n" % level + tail
    return b"From: anna@example.org\n" + head + inner + tail


class PartsTest(unittest.TestCase):
    """The tree of small messages, the device's choice marked, and what the
    device does, in the library's words."""

    def test_structures(self):
        rfc822 = (b"Content-Type: multipart/mixed; boundary=o\n\n--o\n"
                  b"Content-Type: message/rfc822\n\nSubject: inner\n"
                  b"Content-Type: multipart/alternative; boundary=i\n\n--i\n\nplain\n"
                  b"--i\nContent-Type: text/html\n\n<p>x</p>\n--i--\n--o--\n")
        digest = (b"Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: one\n\n1\n"
                  b"--d\nContent-Type: text/plain\n\nnot a message\n--d--\n")
        cases = [
            # (message, [(depth, type)], note)
            (message(), [(0, "text/plain")], "a single part"),
            (rfc822, [(0, "multipart/mixed"), (1, "message/rfc822"), (2, "multipart/alternative"),
                      (3, "text/plain"), (3, "text/html")], "a message inside"),
            (digest, [(0, "multipart/digest"), (1, "message/rfc822"), (2, "text/plain"),
                      (1, "text/plain")], "a digest's parts are messages"),
            (b"Content-Type: multipart/mixed\n\n--x\n\nbody\n", [(0, "multipart/mixed")],
             "a multipart without boundary is one part"),
            (b"Content-Type: bogus\n\nbody\n", [(0, "text/plain")], "a type without slash"),
        ]
        for raw, expected, note in cases:
            with self.subTest(note=note):
                parts = parts_of(raw)["parts"]
                self.assertEqual([(p["depth"], p["type"]) for p in parts], expected)
                self.assertEqual([p["number"] for p in parts], list(range(1, len(parts) + 1)))

    def test_file_names(self):
        cases = [
            # (Content-Disposition or Content-Type parameters, file name, note)
            (b'Content-Disposition: attachment; filename="a b.pdf"', "a b.pdf", "quoted"),
            (b"Content-Disposition: attachment; filename*=iso-8859-1'de'Gr%FC%DFe.txt",
             "Grüße.txt", "RFC 2231 with a charset"),
            (b"Content-Disposition: attachment;\n filename*0*=utf-8''%C3%A4;\n"
             b" filename*1=\"b c\"; filename*2*=%C3%B6.txt", "äb cö.txt",
             "RFC 2231 continuations"),
            (b'Content-Disposition: attachment; filename="plain.txt"; filename*=utf-8\'\'%E2%82%AC.txt',
             "€.txt", "the extended form wins"),
            (b'Content-Type: application/pdf; name="=?utf-8?B?UmVjaG51bmc=?= 2024.pdf"',
             "Rechnung 2024.pdf", "an encoded word in a name"),
            (b"Content-Type: application/pdf; name==?koi8-r?B?89DJ08/LLmRvYw==?=",
             "Список.doc", "an encoded word in another charset"),
        ]
        for header, name, note in cases:
            with self.subTest(note=note):
                if "koi8" in header.decode() and not iconv_converts():
                    self.skipTest("the C library of this target converts no koi8-r")
                raw = b"Content-Type: multipart/mixed; boundary=b\n\n--b\n" + header + b"\n\nx\n--b--\n"
                if not header.startswith(b"Content-Type"):
                    raw = raw.replace(header, b"Content-Type: application/pdf\n" + header)
                self.assertEqual(parts_of(raw)["parts"][1]["file_name"], name)

    def test_device_choice(self):
        alternative = (b"Content-Type: multipart/alternative; boundary=b\n\n--b\n"
                       b"Content-Type: text/plain\n\nno charset\n"
                       b"--b\nContent-Type: text/html; charset=utf-8\n\n<p>shown</p>\n--b--\n")
        cases = [
            # (message, shown part, result, note)
            (message(), 1, "decoded", "a plain text"),
            (alternative, 3, "decoded", "the first text with a charset"),
            (b"Content-Type: text/plain\n\nx\n", None, "notice", "no charset"),
            (b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 7-bit\n\nx\n",
             1, "unchanged", "an unknown transfer encoding"),
        ]
        for raw, shown, result, note in cases:
            with self.subTest(note=note):
                obj = parts_of(raw)
                self.assertEqual((obj["shown_part"], obj["outcome"]["result"]), (shown, result))
                self.assertEqual(obj["outcome"]["reason"] is None, result == "decoded")
                status, out, err = run(["--parts", "-"], stdin=raw)
                lines = out.decode().splitlines()
                marked = [l.split()[0] for l in lines if l[5:6] == "*"]
                self.assertEqual(marked, [str(shown)] if shown else [])
                if result == "notice":
                    self.assertIn("notice: " + obj["outcome"]["reason"], lines)
                if result == "unchanged":
                    self.assertIn("shown as it is: " + obj["outcome"]["reason"], lines)

    def test_readings_that_differ_are_told(self):
        # The device takes the first "Content-Type: " after a delimiter, even
        # one in a later part: it shows the HTML part as the plain text of
        # the part after it.
        raw = (b"Content-Type: multipart/mixed; boundary=b\n\n--b\nX-Note: no type here\n"
               b"Content-Type:text/html\n\n<p>html</p>\n--b\nContent-Type: text/plain; "
               b"charset=utf-8\n\nplain\n--b--\n")
        obj = parts_of(raw)
        self.assertEqual(obj["shown_part"], 2)
        self.assertEqual(obj["outcome"]["disagreement"],
                         "the device reads part 2 as text/plain, this reading as text/html")

    def test_hostile_messages(self):
        # The device stops at the text after an attachment; this reading
        # goes through all 10^5 parts.
        many = (b"Content-Type: multipart/mixed; boundary=b\n\n"
                b"--b\nContent-Type: application/pdf\n\n%PDF\n"
                b"--b\nContent-Type: text/plain; charset=utf-8\n\nshown\n" +
                b"--b\nContent-Type: text/plain; name=\"x\"\n\nx\n" * 99998 + b"--b--\n")
        obj = parts_of(many)
        self.assertEqual((len(obj["parts"]), obj["parts"][-1]["number"]), (100001, 100001))
        self.assertEqual((obj["shown_part"], obj["parts"][-1]["size"]), (3, 1))
        # Deeper than the device walks (21 multipart levels): every level is
        # read, and the device's choice is found among them or told apart.
        obj = parts_of(nested(25))
        self.assertEqual([p["depth"] for p in obj["parts"]], list(range(26)))
        self.assertTrue(obj["shown_part"] or obj["outcome"]["result"] != "decoded", obj)
        status, out, err = run(["--parts", "-"], stdin=nested(100))
        self.assertIn(b"parts nested deeper than 64 levels are read as one part\n", out)
        name = b"../\x00\x1b[31m/" * 100000
        raw = (b"Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain;"
               b" name*=utf-8''" + name.replace(b"\x00", b"%00") + b"\n\nx\n--b--\n")
        status, out, err = run(["--parts", "-"], stdin=raw)
        self.assertEqual(status, 0, err)
        self.assertEqual(control_bytes(out), [])
        self.assertIn(b"^@^[[31m", out)
        self.assertEqual(len(parts_of(raw)["parts"][1]["file_name"]), len(name))


class JsonFieldsTest(unittest.TestCase):
    """Every member of every JSON object the command writes is named in the
    man page's JSON FIELDS section, and every line parses."""

    def test_every_member_is_documented(self):
        page = (SOURCE / "tools" / "mailview.1").read_text()
        section = page.split(".SH JSON FIELDS", 1)[1].split("\n.SH ", 1)[0]
        documented = set()  # the words set in bold, outside the quoted roman texts
        for line in section.splitlines():
            if line.startswith((".B ", ".BR ")):
                documented |= set(re.findall(r"\w+", re.sub(r'"[^"]*"', " ", line[3:])))
        raw = (b"Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; "
               b"charset=utf-8\n\nx\n--b\nContent-Type: application/pdf; name=a.pdf\n"
               b"Content-Transfer-Encoding: x-gzip64\n\nx\n--b--\n")
        raw_body = b"From: a@example.org\n\nno Content-Type\n"
        members = set()
        for args, stdin in ((["--json", "--header"], raw_body), (["--json", "--list"], raw),
                            (["--parts", "--json"], raw)):
            status, out, err = run(args + ["-"], stdin=stdin)
            for line in out.splitlines():
                obj = json.loads(line)
                members |= set(obj)
                members |= set(obj.get("outcome") or {})
                for part in obj.get("parts", []):
                    members |= set(part)
        self.assertEqual(members - documented, set())
