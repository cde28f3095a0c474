"""What the tests of the mailview command share: running it, mailboxes written
by Python's mailbox module, sample messages, checks of safe output."""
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

# The command as a list of words; run.py replaces its items with --tool's.
TOOL = shlex.split(os.environ.get("MAILVIEW_TOOL", "mailview"))


SOURCE = pathlib.Path(os.environ.get("MAILVIEW_SOURCE_DIR",
                                   pathlib.Path(__file__).resolve().parent.parent.parent))


EXAMPLES = SOURCE / "examples"


GOLDEN = SOURCE / "tests" / "golden"


EXAMPLE_NAMES = sorted(p.name for p in EXAMPLES.glob("*.eml"))


# Set by run.py --update-golden: the golden test rewrites tests/golden/.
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
        # The command (or the emulator in front of it) is looked up on this
        # PATH, not on one that env may set for the command.
        command = [shutil.which(TOOL[0]) or TOOL[0]] + TOOL[1:]
        process = subprocess.Popen(command + args, stdin=source, stdout=follower,
                                   stderr=subprocess.DEVNULL, env=full_env)
    os.close(follower)
    shown = read_terminal(leader)
    return process.wait(timeout=60), shown


def read_terminal(leader, seconds=None):
    """What a pseudo terminal shows until its last writer has gone (or, when
    seconds are given, until they have passed); leader is closed after."""
    import select
    shown = b""
    deadline = None if seconds is None else time.monotonic() + seconds
    while deadline is None or time.monotonic() < deadline:
        if deadline is not None and not select.select([leader], [], [], 1)[0]:
            continue
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the last writer has gone
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    return shown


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


def message(subject=b"test", body=b"body\n", extra=b""):
    return (b"From: Anna <anna@example.org>\nTo: bernd@example.net\nSubject: " + subject +
            b"\n" + extra + b"Content-Type: text/plain; charset=utf-8\n\n" + body)


def control_bytes(data):
    """The bytes of data that are control characters other than LF and TAB,
    C1 controls in their UTF-8 form included."""
    text = data.decode("utf-8")  # raises when it is no valid UTF-8
    return [c for c in text if (ord(c) < 0x20 and c not in "\n\t") or 0x7F <= ord(c) <= 0x9F]
