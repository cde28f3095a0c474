"""System calls that fail: the command run with a preloaded library that makes
the k-th open, read, mmap, write, close, fork or exec fail, for every k, over
a few inputs and modes.  Every run ends having shown everything (exit 0, the
output of a run without faults) or with exit 1 and error lines that name what
failed and why; an interrupted call and a short read or write are retried,
never reported.  No run may crash, hang or end with a cut output and exit 0."""
from concurrent.futures import ThreadPoolExecutor
import collections
import errno as errno_codes

from support import *  # noqa: F401,F403

# Set by CMake on hosts where the library can be preloaded.
SHIM = os.environ.get("MAILVIEW_FAULT_SHIM")

# What each family of calls is made to fail with.
FAULTS = {
    "open": ["EIO", "ENOMEM", "EMFILE"],
    "read": ["EIO", "EINTR", "short"],
    "mmap": ["ENOMEM"],
    "write": ["ENOSPC", "EIO", "EINTR", "EAGAIN", "short"],
    "close": ["EIO", "EINTR"],
    "fork": ["EAGAIN", "ENOMEM"],
    "exec": ["ENOENT", "ENOMEM"],
}
# Faults that a sound program absorbs: the run must show everything.
RETRIED = {"EINTR", "short"}
# Every k up to this one is tried; past it, about as many spread to the end.
EVERY_K = 24
HANG = 60  # seconds: a run that takes longer is taken for a hang


def ks(count):
    """The call numbers to fail for a family called count times: each one of
    the first EVERY_K, then a spread to the last, and one past it."""
    chosen = set(range(1, min(count, EVERY_K) + 1))
    if count > EVERY_K:
        step = max(1, (count - EVERY_K) // EVERY_K)
        chosen.update(range(EVERY_K + 1, count + 1, step))
        chosen.add(count)
    chosen.add(count + 1)
    return sorted(chosen)


def fault_environment(fault, counts):
    env = dict(os.environ, TZ="UTC", LD_PRELOAD=SHIM)
    env.pop("COLUMNS", None)
    if fault:
        env["MAILVIEW_FAULT"] = fault
    if counts:
        env["MAILVIEW_FAULT_COUNTS"] = counts
    return env


def faulted_run(args, stdin, fault=None, counts=None, cwd=None, terminal=False):
    """(exit status or None for a hang, output, error text) of the command."""
    if terminal:
        return faulted_run_on_terminal(args, fault, counts, cwd)
    try:
        done = subprocess.run(TOOL + ["--no-pager"] + args, input=stdin, capture_output=True,
                              env=fault_environment(fault, counts), cwd=cwd, timeout=HANG)
    except subprocess.TimeoutExpired:
        return None, b"", ""
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


# A pager that passes its text on as it is.
PASSING_PAGER = "cat -"


def faulted_run_on_terminal(args, fault, counts, cwd):
    """faulted_run with a pseudo terminal as standard output, through a pager."""
    import pty
    leader, follower = pty.openpty()
    env = dict(fault_environment(fault, counts), PAGER=PASSING_PAGER)
    process = subprocess.Popen(TOOL + args, stdin=subprocess.DEVNULL, stdout=follower,
                               stderr=subprocess.PIPE, env=env, cwd=cwd)
    os.close(follower)
    deadline = time.monotonic() + HANG
    shown = read_terminal(leader, HANG)
    try:
        err = process.stderr.read() if time.monotonic() < deadline else b""
        status = process.wait(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None, shown, ""
    finally:
        process.stderr.close()
    return status, shown, err.decode("utf-8", "replace")


def judge(reference, what, result):
    """'shown', 'reported', or what is wrong with the run of a fault."""
    status, out, err = result
    if status is None:
        return "hang"
    if status < 0:
        return "killed by signal %d" % -status
    if status == 0:
        if out != reference:
            return "exit 0 with %d of %d bytes of output" % (len(out), len(reference))
        if err:
            return "exit 0 with error output %r" % err[:200]
        return "shown"
    if what in RETRIED:
        return "exit %d for a fault to retry: %r" % (status, err[:200])
    if status != 1:
        return "exit %d: %r" % (status, err[:200])
    lines = err.splitlines()
    if not lines or not all(ERROR_LINE.match(line) for line in lines):
        return "exit 1 without error lines: %r" % err[:200]
    reason = os.strerror(getattr(errno_codes, what))
    if not any(line.endswith(reason) for line in lines):
        return "exit 1 without the reason %r: %r" % (reason, err[:200])
    return "reported"


class FaultSweepTest(unittest.TestCase):
    """The k-th system call of a family fails, for every k."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        root = pathlib.Path(cls.folder.name)
        small = [message(b"small %d" % i, b"body %d\n" % i) for i in range(3)]
        write_mbox(root / "small.mbox", small)
        # Over a MiB: mapped, and cut into parts at --jobs 2 and more.
        large = [message(b"large %d" % i, b"line\n" * (i % 40)) for i in range(5000)]
        write_mbox(root / "large.mbox", large)
        maildir = mailbox.Maildir(root / "Mail")
        for raw in small:
            maildir.add(raw)
        for i, raw in enumerate(small[:2]):
            (root / ("%d.eml" % i)).write_bytes(raw)
        # One message over a MiB: mapped on its own.
        (root / "big.eml").write_bytes(message(b"big", b"a long line of the body\n" * 50000))
        for raw in large[:300]:
            maildir.add(raw)
        piped = (root / "small.mbox").read_bytes()
        piped_large = (root / "large.mbox").read_bytes()
        cls.root = root
        # (note, arguments, standard input)
        cls.scenarios = [
            ("list small", ["--list", "small.mbox"], None),
            ("show small", ["small.mbox"], None),
            ("json small", ["--json", "small.mbox"], None),
            ("show one", ["--show", "2", "small.mbox"], None),
            ("list Maildir", ["--list", "Mail"], None),
            ("json Maildir, 3 jobs", ["--json", "--jobs", "3", "Mail"], None),
            ("header of a mapped message", ["--header", "big.eml", "0.eml"], None),
            ("show one of large, 4 jobs", ["--show", "4321", "--jobs", "4", "large.mbox"], None),
            ("two files", ["0.eml", "1.eml"], None),
            ("list pipe", ["--list", "-"], piped),
            ("list large, 1 job", ["--list", "--jobs", "1", "large.mbox"], None),
            ("list large, 2 jobs", ["--list", "--jobs", "2", "large.mbox"], None),
            ("json large, 4 jobs", ["--json", "--jobs", "4", "large.mbox"], None),
            ("show large, 2 jobs", ["--jobs", "2", "large.mbox"], None),
            ("json large pipe, 2 jobs", ["--json", "--jobs", "2", "-"], piped_large),
        ]
        # (note, arguments) on a terminal, through a pager
        cls.paged = [
            ("paged show", ["small.mbox"]),
            ("paged list, 2 jobs", ["--list", "--jobs", "2", "large.mbox"]),
        ]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        if not SHIM:
            self.skipTest("no fault library (MAILVIEW_FAULT_SHIM) on this build")

    def call_counts(self, args, stdin, terminal):
        counts = self.root / "counts"
        status, out, err = faulted_run(args, stdin, counts=str(counts), cwd=self.root,
                                       terminal=terminal)
        self.assertEqual(status, 0, err)
        pairs = (line.split() for line in counts.read_text().splitlines())
        found = {name: int(n) for name, n in pairs}
        # The child that runs the pager replaces itself before it could count.
        found["exec"] = max(found["exec"], found["fork"])
        return out, found

    def test_every_call_failing_in_turn(self):
        runs = []  # (note, arguments, standard input, on a terminal, fault, what, reference)
        scenarios = [(note, args, stdin, False) for note, args, stdin in self.scenarios]
        scenarios += [(note, args, None, True) for note, args in self.paged]
        for note, args, stdin, terminal in scenarios:
            reference, counts = self.call_counts(args, stdin, terminal)
            for family, whats in FAULTS.items():
                for what in whats:
                    for k in ks(counts[family]):
                        runs.append((note, args, stdin, terminal,
                                     "%s:%d:%s" % (family, k, what), what, reference))

        def one(run_):
            note, args, stdin, terminal, fault, what, reference = run_
            return note, fault, judge(reference, what,
                                      faulted_run(args, stdin, fault, cwd=self.root,
                                                  terminal=terminal))

        with ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(one, runs))
        outcomes = collections.Counter(verdict if verdict in ("shown", "reported") else "wrong"
                                       for _, _, verdict in results)
        sys.stderr.write("fault sweep: %d runs: %s\n" % (
            len(results), ", ".join("%d %s" % (n, o) for o, n in sorted(outcomes.items()))))
        wrong = ["%s, %s: %s" % r for r in results if r[2] not in ("shown", "reported")]
        self.assertEqual(wrong[:40], [], "%d of %d runs went wrong" % (len(wrong), len(results)))
