"""What fails around the command is never silent: a standard output that
cannot be written, a mailbox that shrinks or grows while it is read, a pager
that cannot start or dies at once."""
import signal
import threading

from support import *  # noqa: F401,F403


def small_box(path, count=100):
    write_mbox(str(path), [message(b"message %d" % i) for i in range(count)])


class WriteErrorsTest(unittest.TestCase):
    """A write that fails is one line "standard output: REASON" and exit 1, in
    every mode and at every job count."""

    def test_full_device(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with tempfile.TemporaryDirectory() as folder:
            box = pathlib.Path(folder) / "box.mbox"
            small_box(box)
            # Over a MiB: mapped and split in parts by the workers.
            large = pathlib.Path(folder) / "large.mbox"
            small_box(large, 8000)
            for mode in (["--list"], [], ["--json"], ["--show", "3"]):
                for jobs in ("1", "2", "4"):
                    for where in (box, large):
                        args = mode + ["--jobs", jobs, "--no-pager", str(where)]
                        with self.subTest(args=args), open("/dev/full", "wb") as full:
                            done = subprocess.run(TOOL + args, stdout=full,
                                                  stderr=subprocess.PIPE, timeout=300)
                            err = done.stderr.decode()
                            self.assertEqual(done.returncode, 1, err)
                            self.assertEqual(err, "mailview: standard output: "
                                             "No space left on device\n")

    def test_help_and_version_to_a_full_device(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for args in (["--help"], ["--version"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                done = subprocess.run(TOOL + args, stdout=full, stderr=subprocess.PIPE,
                                      timeout=60)
                self.assertEqual((done.returncode, done.stderr.decode()),
                                 (1, "mailview: standard output: No space left on device\n"))

    def test_closed_pipe_ends_quietly(self):
        # A reader that has gone (head, a pager quit early) is no error to
        # report: the command stops.
        with tempfile.TemporaryDirectory() as folder:
            box = pathlib.Path(folder) / "box.mbox"
            small_box(box, 3000)
            for jobs in ("1", "4"):
                with self.subTest(jobs=jobs):
                    command = TOOL + ["--list", "--jobs", jobs, str(box)]
                    process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE)
                    process.stdout.read(100)
                    process.stdout.close()
                    err = process.stderr.read().decode()
                    status = process.wait(timeout=60)
                    self.assertIn(status, (-signal.SIGPIPE, 141, 0), err)
                    self.assertEqual(err, "")


class ChangingFileTest(unittest.TestCase):
    """A mapped mailbox that shrinks or grows while the command reads it is
    one error line naming it, exit 1, and the next input still goes."""

    # Messages of about 300 bytes: the file is mapped, and the command is
    # held by a full pipe long before its end.
    COUNT = 100000

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        one = (b"From anna@example.org Mon Jan  1 00:00:00 2024\n" +
               message(b"a subject of some length", b"body line\n" * 20) + b"\n")
        cls.contents = one * cls.COUNT
        cls.after = pathlib.Path(cls.folder.name) / "after.eml"
        cls.after.write_bytes(message(b"after"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_changing(self, args, change):
        """Runs the command on a fresh copy of the mailbox and then the other
        file; change(path) is called while its output is held back.  Returns
        (exit status, output, error text)."""
        box = pathlib.Path(self.folder.name) / "box.mbox"
        box.write_bytes(self.contents)
        process = subprocess.Popen(TOOL + args + ["--no-pager", str(box), str(self.after)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, TZ="UTC"))
        first = process.stdout.read(4096)
        # The pipe and the command's buffer fill up again, and it waits.
        time.sleep(0.3)
        change(box)
        errors = []
        reader = threading.Thread(target=lambda: errors.append(process.stderr.read()))
        reader.start()
        rest = process.stdout.read()
        status = process.wait(timeout=120)
        reader.join()
        return status, first + rest, errors[0].decode("utf-8", "replace")

    def test_shrinking_and_growing_mailbox(self):
        if len(TOOL) > 1:
            # qemu's user emulation runs the command's SIGBUS handler on a
            # truncated mapping again and again; the device's kernel does not.
            self.skipTest("a truncated mapping is not emulated as the kernel treats it")
        def shrink(path):
            os.truncate(path, 1000000)

        def grow(path):
            with open(path, "ab") as f:
                f.write(self.contents[:300000])

        for note, change in (("shrinks", shrink), ("grows", grow)):
            for mode in (["--list"], []):
                for jobs in ("1", "4"):
                    args = mode + ["--jobs", jobs]
                    with self.subTest(note=note, args=args):
                        status, out, err = self.run_changing(args, change)
                        self.assertEqual(status, 1, err)
                        self.assertRegex(err, r"^mailview: [^\n]*box\.mbox: "
                                              r"changed while it was read\n$")
                        # The next input is shown all the same.
                        self.assertIn(b"after", out.splitlines()[-1] if mode else out)


class PagerFailureTest(unittest.TestCase):
    """A pager that cannot start or dies at once: the output is written
    directly, or the command exits non-zero saying why."""

    def test_pager_that_fails(self):
        raw = message(b"seen on the terminal")
        with tempfile.TemporaryDirectory() as folder:
            # A PATH of the commands a shell needs, and no pager among them.
            bare = pathlib.Path(folder) / "bin"
            bare.mkdir()
            for name in ("sh",):
                found = shutil.which(name)
                if found:
                    (bare / name).symlink_to(found)
            cases = [
                ("no pager on PATH", {"PATH": str(bare)}),
                ("PAGER missing", {"PAGER": "/nonexistent"}),
                ("PAGER not found by the shell", {"PAGER": "no-such-pager-here"}),
                ("PAGER fails at once", {"PAGER": "false"}),
            ]
            for note, env in cases:
                for mode in ([], ["--list"]):
                    with self.subTest(note=note, mode=mode):
                        status, shown = run_on_terminal(mode + ["-"], raw, env=env)
                        if status == 0:
                            self.assertIn(b"seen on the terminal", shown)
                        else:
                            self.assertEqual(status, 1, shown)

    def test_pager_left_early(self):
        # A pager that the user leaves (here one that takes a line and ends
        # well) ends the output quietly: no error, no second copy.
        raws = [message(b"message %d" % i) for i in range(2000)]
        data = b"".join(b"From a@example.org Mon Jan  1 00:00:00 2024\n" + raw + b"\n"
                        for raw in raws)
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                status, shown = run_on_terminal(["--list", "--jobs", jobs, "-"], data,
                                                env={"PAGER": "head -n 1"})
                self.assertEqual(status, 0)
                self.assertEqual(shown.count(b"message "), 1, shown[:300])

    def test_pager_found_in_order(self):
        # Without $PAGER: "pager", else "less", else "more", each looked up on PATH.
        raw = message(b"in order")
        with tempfile.TemporaryDirectory() as folder:
            bare = pathlib.Path(folder)
            (bare / "sh").symlink_to(shutil.which("sh"))
            (bare / "sed").symlink_to(shutil.which("sed"))
            for name in ("more", "less", "pager"):
                script = bare / name
                script.write_text("#!/bin/sh\nsed 's/^/%s: /'\n" % name)
                script.chmod(0o755)
                status, shown = run_on_terminal(["-"], raw, env={"PATH": str(bare)})
                self.assertEqual(status, 0)
                self.assertIn(b"%s: Subject: in order" % name.encode(), shown)
