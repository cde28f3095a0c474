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
    ("stalwart-mail-parser/thirdparty/003.eml", 5, "size"):
        "the Content-Transfer-Encoding has blanks after it, which Python does not strip",
}


def parts_of(path_or_raw):
    """The "parts" of the one JSON object that --parts --json writes."""
    args = ["--parts", "--json"]
    if isinstance(path_or_raw, bytes):
        status, out, err = run(args + ["-"], stdin=path_or_raw)
    else:
        status, out, err = run(args + [str(path_or_raw)])
    lines = out.splitlines()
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

    def compare(self, path, raw, used):
        ours = parts_of(self.folder / path)["parts"]
        theirs = python_parts(raw)
        if len(ours) != len(theirs):
            key = (path, "*", "parts")
            self.assertIn(key, EXCEPTIONS, "%s: %d parts, Python %d" % (path, len(ours), len(theirs)))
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
                if mine != python:
                    key = (path, number, what)
                    self.assertIn(key, EXCEPTIONS, "%s part %d: %s %r, Python %r"
                                  % (path, number, what, mine, python))
                    used.add(key)

    def test_parts_agree_with_python(self):
        used = set()
        for path, raw in corpus_messages(self.folder):
            with self.subTest(path=path):
                self.compare(path, raw, used)
        self.assertEqual(set(EXCEPTIONS) - used, set(), "exceptions that no longer occur")
