"""The part that body decoding chose, against Python's email package.

For every multipart message of the corpus whose outcome from
mime_decode_body_outcome (read through ctypes) names a part, that part must
be the one Python's email parser finds at the same place: the ordinal is the
part's position in msg.walk() (the message itself at 0); a chosen text,
without the CR LF that closes the part's header and the CR LF before the
next delimiter, is that part's raw payload; a notice for a missing or
unknown charset names a text part without that parameter, or with that
charset.  The device's walk reads malformed mail its own way; the messages
where the two readings differ are listed below with the reason.

usage: body_outcome_reference.py LIBMAILVIEW LIBQUORCSOCK CORPUS_DIR
"""
import ctypes
import email
import email.policy
import os
import sys

# Messages whose structure the two readings take apart differently, and why.
FOLDED_BOUNDARY = ("a quoted boundary folded over two lines: Python keeps the line break in "
                   "it and finds no delimiter; the header store joins the lines")
NOT_A_FIELD = ("a header line that is no field line: Python ends the header there, the "
               "header parser refuses the line and reads on to the Content-Type")
UNCLOSED = ("no closing delimiter: Python drops the line break at the end of the last part, "
            "the chosen text runs to the end of the body")
PREFIX_BOUNDARY = ("nested boundaries where one begins another (\"a\" and \"ab\"): the walk "
                   "meets one multipart's delimiters as the other's and walks the same parts "
                   "again, down to its nesting limit")
EXCEPTIONS = {
    "flanker/message-external-body.eml":
        "CHARSET= in capitals: the charset lookup compares \"charset\" exactly, Python "
        "ignores case",
    "stalwart-mail-parser/malformed/001.eml": PREFIX_BOUNDARY,
    "stalwart-mail-parser/malformed/003.eml": PREFIX_BOUNDARY,
    "stalwart-mail-parser/malformed/004.eml": PREFIX_BOUNDARY,
    "stalwart-mail-parser/malformed/005.eml":
        "boundaries \"a--\" and \"a----\": the walk takes a delimiter followed by \"--\" "
        "for a closing one",
    "stalwart-mail-parser/malformed/008.eml": PREFIX_BOUNDARY,
    "stalwart-mail-parser/malformed/016.eml": PREFIX_BOUNDARY,
    "stalwart-mail-parser/thirdparty/008.eml":
        "a message/rfc822 part: Python counts the enclosed message and its parts, the "
        "walk does not look into it",
    "enmime/mail/qp-utf8-header-no-break.raw":
        "a part's header without a blank line: Python ends it at the first line that is no "
        "field, the walk takes the next blank line and so another part",
    "enmime/parts/multimixed-no-closing-boundary.raw": UNCLOSED,
    "flanker/missing-final-boundary.eml": UNCLOSED,
    "mail-mime-parser/m0021.txt": FOLDED_BOUNDARY,
    "mime4j/mimetools-testmsgs/multi-badnames.msg": FOLDED_BOUNDARY,
    "mime4j/mimetools-testmsgs/multi-simple.msg": FOLDED_BOUNDARY,
    "mime4j/testmsgs/weird-boundary.msg":
        "a boundary that ends in blanks: Python takes a line without them for a delimiter "
        "too, the walk's plain search does not",
    "mimekit/messages/feedback-report.txt":
        "a byte order mark before the first field: Python reads no header",
    "mimekit/messages/issue358.txt": NOT_A_FIELD,
    "php-mime-mail-parser/issue84": NOT_A_FIELD,
    "stalwart-mail-parser/malformed/019.eml": NOT_A_FIELD,
}

MIME_BODY_DECODED, MIME_BODY_UNCHANGED, MIME_BODY_NOTICE = 1, 2, 3
MIME_REASON_NO_CHARSET, MIME_REASON_UNKNOWN_CHARSET = 4, 5
MIME_DETAIL_SIZE = 40


class Message(ctypes.Structure):
    _fields_ = [("header", ctypes.c_void_p), ("body", ctypes.c_void_p),
                ("user", ctypes.c_void_p * 4), ("attachment", ctypes.c_int)]


class Outcome(ctypes.Structure):
    _fields_ = [("result", ctypes.c_int), ("reason", ctypes.c_int),
                ("part", ctypes.c_size_t), ("offset", ctypes.c_size_t),
                ("length", ctypes.c_size_t), ("charset", ctypes.c_int),
                ("encoding", ctypes.c_int), ("kind", ctypes.c_int),
                ("detail", ctypes.c_char * MIME_DETAIL_SIZE)]


def load(library, platform):
    platform_lib = ctypes.CDLL(platform, mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(library)
    platform_lib.slab_dstrdup.restype = ctypes.c_void_p
    platform_lib.slab_dstrdup.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib.mailhdr_alloc.restype = ctypes.c_void_p
    lib.mailhdr_free.argtypes = [ctypes.c_void_p]
    lib.mailhdr_parseline.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.mime_decode_body_outcome.argtypes = [ctypes.POINTER(Message), ctypes.c_int,
                                             ctypes.c_char_p, ctypes.POINTER(Outcome)]
    lib.mime_free_buffer.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    lib.mailhdr_init()
    return lib, platform_lib


def split(raw):
    """Header lines and the body with CR LF line ends, as the tests split mail."""
    lines, at = [], 0
    while at < len(raw):
        end = raw.find(b"\n", at)
        if end < 0:
            end = len(raw)
        line = raw[at:end]
        at = end + 1
        if line.endswith(b"\r"):
            line = line[:-1]
        if not line:
            break
        lines.append(line)
    body = bytearray()
    for i in range(at, len(raw)):
        if raw[i] == 0x0A and (i == at or raw[i - 1] != 0x0D):
            body += b"\r"
        body.append(raw[i])
    return lines, bytes(body)


def decode(lib, platform_lib, lines, body):
    header = lib.mailhdr_alloc()
    for line in lines:
        lib.mailhdr_parseline(header, ctypes.create_string_buffer(line))
    record = Message()
    record.header = header
    record.body = platform_lib.slab_dstrdup(body, b"test", 0)
    outcome = Outcome()
    lib.mime_decode_body_outcome(ctypes.byref(record), 1, b"", ctypes.byref(outcome))
    body_pointer = ctypes.c_void_p(record.body)
    lib.mime_free_buffer(ctypes.byref(body_pointer))
    lib.mailhdr_free(header)
    return outcome


def python_part(lines, body, ordinal):
    message = email.message_from_bytes(b"\r\n".join(lines) + b"\r\n\r\n" + body,
                                       policy=email.policy.compat32)
    parts = list(message.walk())
    if ordinal >= len(parts):
        return None, len(parts)
    return parts[ordinal], len(parts)


def raw_payload(part):
    """The part's payload as it stands in the message, transfer encoding and
    all: the parser keeps it as text with each byte above 127 escaped
    (surrogateescape); get_payload() would decode those bytes by the charset."""
    return part._payload.encode("ascii", "surrogateescape")


def refused_part_differs(part, outcome):
    """Why Python's part is not the text part the notice is about, or None."""
    charset = part.get_param("charset")
    if part.get_content_maintype() != "text":
        return "part %d is %s for Python" % (outcome.part, part.get_content_type())
    if outcome.reason == MIME_REASON_NO_CHARSET and charset is not None:
        return "part %d has the charset %s for Python" % (outcome.part, charset)
    named = outcome.detail.decode("ascii", "replace").lower()
    if outcome.reason == MIME_REASON_UNKNOWN_CHARSET and str(charset).lower() != named:
        return "part %d has the charset %s for Python, not %s" % (outcome.part, charset, named)
    return None


def messages(corpus):
    for root, _, files in os.walk(corpus):
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                yield os.path.relpath(path, corpus), f.read()


def main():
    library, platform, corpus = sys.argv[1:4]
    if not os.path.isdir(corpus):
        print("SKIP: no corpus at " + corpus)
        return 77
    lib, platform_lib = load(library, platform)
    checked = agreed = excepted = 0
    failures = []
    listed = set(EXCEPTIONS)  # those not met are stale
    for name, raw in sorted(messages(corpus)):
        lines, body = split(raw)
        if b"\0" in body:
            continue
        outcome = decode(lib, platform_lib, lines, body)
        if outcome.part == 0:
            continue
        checked += 1
        chosen = body[outcome.offset:outcome.offset + outcome.length]
        part, count = python_part(lines, body, outcome.part)
        why = None
        if part is None:
            why = "ordinal %d beyond the %d parts Python finds" % (outcome.part, count)
        elif part.is_multipart():
            why = "ordinal %d is a multipart for Python" % outcome.part
        elif outcome.reason in (MIME_REASON_NO_CHARSET, MIME_REASON_UNKNOWN_CHARSET):
            why = refused_part_differs(part, outcome)
        else:
            payload = raw_payload(part)
            # The CR LF that closes the header, and the one before a next
            # delimiter, which belongs to that delimiter.
            text = chosen[2:] if chosen.startswith(b"\r\n") else chosen
            if outcome.offset + outcome.length < len(body) and text.endswith(b"\r\n"):
                text = text[:-2]
            if text != payload:
                why = "part %d: the chosen text is not the payload (%r... against %r...)" % (
                    outcome.part, text[:40], payload[:40])
        if why is None:
            agreed += 1
        elif name in EXCEPTIONS:
            excepted += 1
            listed.discard(name)
        else:
            failures.append(name + ": " + why)
    for failure in failures:
        print("FAIL " + failure)
    print("%d multipart messages whose outcome names a part: %d as Python reads them, %d "
          "listed exceptions" % (checked, agreed, excepted))
    for name in sorted(listed):
        failures.append(name)
        print("FAIL %s: listed as an exception, but both readings agree or it is gone" % name)
    print("%d passed, %d failed" % (agreed + excepted, len(failures)))
    return 1 if failures or checked < 100 else 0


if __name__ == "__main__":
    sys.exit(main())
