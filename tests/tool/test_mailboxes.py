"""Mailboxes: mbox and Maildir reading, the mbox rules (envelope lines,
Content-Length, quoting), unreadable mailboxes and message numbering."""
from support import *  # noqa: F401,F403
import support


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

    def check_mailbox(self, box, raws=None, args=()):
        raws = self.raws if raws is None else raws
        status, out, err = run(["--list", str(box)])
        self.assertEqual(status, 0, err)
        lines = out.decode("utf-8").splitlines()
        self.assertEqual(len(lines), len(raws))
        for number, line in enumerate(lines, 1):
            self.assertRegex(line, r"^ +%d " % number)
        for number, raw in enumerate(raws, 1):
            with self.subTest(number=number):
                status, shown, err = run([*args, "--show", str(number), str(box)])
                self.assertEqual(status, 0, err)
                single = run([*args, "-"], stdin=raw)[1]
                self.assertEqual(shown, single)
        return lines

    def test_mbox(self):
        box = self.path / "box.mbox"
        write_mbox(str(box), self.raws)
        lines = self.check_mailbox(box)
        self.assertIn("+", lines[EXAMPLE_NAMES.index("pdf-attachment.eml")][26:29])
        status, out, _ = run(["--show", str(len(self.raws)), str(box)])
        self.assertIn(b"\nFrom here on the line was quoted.\nend\n", out)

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

    def test_quoted_lines_show_as_the_message_alone(self):
        # The quoting of a message of an mboxrd file is undone as it is
        # decoded: in a header field line ("From :" is one, the library's
        # From field when the whole header is kept), in the first body line
        # and after line ends at every place in the copy of the body, up to
        # its last bytes, with LF and CR LF, and in a body shown as it is (no
        # Content-Type).  Each shows as the unquoted message shown alone.
        lines = b"".join(b"x" * k + b"\n" + b">" * (k % 3) + b"From line %d\n" % k
                         for k in range(40))
        header = b"Subject: q\nFrom : anna@example.org\n"
        typed = header + b"Content-Type: text/plain; charset=us-ascii\n"
        bodies = [b"From first\n" + lines] + [lines + b"x" * k + b"\n>From last\n"
                                              for k in range(16)]
        raws = [(head + b"\n" + body).replace(b"\n", ends)
                for ends in (b"\n", b"\r\n") for head in (typed, header) for body in bodies]
        box = self.path / "quoted.mbox"
        write_mboxrd(str(box), raws)
        self.assertGreater(box.read_bytes().count(b"\n>From line"), len(raws) * 10)
        self.check_mailbox(box, raws)
        write_mboxrd(str(box), raws[:1])
        self.check_mailbox(box, raws[:1], ["--header"])

    def test_quoting_undone_however_the_message_was_found(self):
        # A message split at its envelope lines has every "From " looked at
        # on the way; one split by its Content-Length, or on several threads,
        # has its quoting looked for afterwards (the file is mapped and split
        # by threads from 1 MiB on: the next message fills it up).  Either
        # way the same lines are unquoted, with LF and with CR LF line ends.
        envelope = b"From a@example.org Mon Jan  1 00:00:00 2024\n"
        bodies = [  # (body as stored, note)
            (b"plain\n", "nothing quoted"),
            (b">From one\n>>From two\n>not from\n", "quoted lines"),
            (b"x >From inline\n>From\n>From_\nFrom bare\n", "no quoted line"),
            (b"text\n>>>From deep\n", "deeper quoting"),
        ]
        quoted = re.compile(rb"^>(>*From )", re.M)
        for body, note in bodies:
            for counted in (False, True):
                raw = (b"From: a@example.org\nSubject: q\n"
                       + (b"Content-Length: %d\n" % len(body) if counted else b"")
                       + b"Content-Type: text/plain; charset=us-ascii\n\n" + body)
                data = envelope + raw + b"\n" + envelope + message(b"next", b"y\n" * (1 << 19))
                expected = quoted.sub(rb"\1", body).replace(b"\n", b"\r\n")
                for ends in (b"\n", b"\r\n"):
                    stored = data.replace(b"\n", ends)
                    if counted and ends == b"\r\n":
                        stored = stored.replace(b"Length: %d" % len(body),
                                                b"Length: %d" % (len(body) + body.count(b"\n")))
                    with self.subTest(note=note, counted=counted, ends=ends):
                        box = self.path / "q.mbox"
                        box.write_bytes(stored)
                        for args in ([str(box)], ["--jobs", "3", str(box)], ["-"]):
                            status, out, err = run(["--json"] + args, stdin=stored)
                            self.assertEqual(status, 0, err)
                            first, second = [json.loads(l) for l in out.splitlines()]
                            self.assertEqual(first["body"].encode(), expected)
                            self.assertEqual(second["subject"], "next")

    def test_maildir(self):
        box = mailbox.Maildir(str(self.path / "Mail"))
        keys = [box.add(raw) for raw in self.raws]
        box.close()
        # The command takes a Maildir's files in the order of their names,
        # which need not be the order they were added in (the microseconds in
        # Python's names do not sort as numbers).
        order = sorted(range(len(keys)), key=lambda i: keys[i].encode())
        self.check_mailbox(self.path / "Mail", [self.raws[i] for i in order])

    def test_maildir_takes_files_and_links_to_files_only(self):
        # The folder's own note of each entry's kind decides, and a link is
        # followed to what it names.
        box = mailbox.Maildir(str(self.path / "Mail"))
        box.add(self.raws[0])
        box.close()
        new = self.path / "Mail" / "new"
        outside = self.path / "outside.eml"
        outside.write_bytes(self.raws[1])
        (new / "2-link").symlink_to(outside)
        (new / "3-folder").mkdir()
        (new / "4-folder-link").symlink_to(new / "3-folder")
        (new / "5-dangling").symlink_to(self.path / "nothing")
        os.mkfifo(new / "6-fifo")
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                status, out, err = run(["--jobs", jobs, "--json", str(self.path / "Mail")])
                self.assertEqual((status, err), (0, ""))
                self.assertEqual([json.loads(line)["number"] for line in out.splitlines()],
                                 [1, 2])

    def empty_maildir(self):
        folder = self.path / "Mail"
        for sub in ("cur", "new", "tmp"):
            (folder / sub).mkdir(parents=True)
        return folder

    def sized(self, size, attachment=False):
        """A message of exactly size bytes: a text body, or a multipart one
        whose attachment is its last part, which only a reader of the whole
        file finds."""
        line = b"x" * 71 + b"\n"
        if attachment:
            head = (b"From: a@example.org\nSubject: attachment %d\nContent-Type: multipart/mixed;"
                    b" boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n" % size)
            tail = (b"\n--b\nContent-Type: application/octet-stream\nContent-Disposition: "
                    b"attachment; filename=x.bin\nContent-Transfer-Encoding: base64\n\nQUJD\n"
                    b"--b--\n")
        else:
            head, tail = message(b"text %d" % size, b""), b"\n"
        fill = line * (size // len(line) + 1)
        return head + fill[:size - len(head) - len(tail)] + tail

    def test_maildir_files_of_every_size_are_read_whole(self):
        # Sizes on both sides of the command's first read of a file (64 KiB)
        # and of the size from which files are mapped (1 MiB), a file of one
        # byte and one that begins with a byte order mark: each message is
        # the one its bytes make on standard input, with one job and several
        # (one of a byte, "x", is all body).
        raws = [self.sized(size) for size in (100, 65535, 65536, 65537, 131072, (1 << 20) + 1)]
        attachments = [self.sized(size, attachment=True)
                       for size in (65536, 65537, 131072, 3 << 20)]
        raws += attachments + [b"\xef\xbb\xbf" + self.raws[0]]
        folder = self.empty_maildir()
        raws.append(b"x")
        for number, raw in enumerate(raws, 1):
            (folder / "new" / ("%02d" % number)).write_bytes(raw)
        one = run(["--jobs", "1", "--json", str(folder)])
        self.assertEqual(run(["--jobs", "3", "--json", str(folder)]), one)
        self.assertEqual(one[2], "")
        shown = one[1].decode().splitlines()
        self.assertEqual(len(shown), len(raws))
        for number, (raw, line) in enumerate(zip(raws, shown), 1):
            with self.subTest(size=len(raw)):
                single = json.loads(run(["--json", "-"], stdin=raw)[1])
                listed = json.loads(line)
                self.assertEqual((listed.pop("number"), listed.pop("source")),
                                 (number, str(folder / "new" / ("%02d" % number))))
                del single["number"], single["source"]
                self.assertEqual(listed, single)
                self.assertEqual(listed["attachments"], raw in attachments)

    def test_maildir_error_lines(self):
        # Each file that cannot be shown is one line where its message would
        # have been, the same with one job and several; a size over the limit
        # is told exactly, found by the read of a small file and asked of a
        # large one (a sparse file of 2 GiB is not read).
        over = "message larger than the size limit: %d bytes, limit 4096 (raise it with --max-size)"
        files = [  # name, bytes (None: a sparse file of 2 GiB), its error (None: listed)
            ("1-good", self.raws[0], None),
            ("2-empty", b"", None),  # an empty header and body
            ("3-small-over", self.sized(5000), over % 5000),
            ("4-large-over", self.sized(70000), over % 70000),
            ("5-no-header", b"\nno header\n", None),  # all body
            ("6-good", self.raws[1], None),
            ("7-sparse", None, over % (2 << 30)),
        ]
        folder = self.empty_maildir()
        for name, raw, _ in files:
            with open(folder / "cur" / name, "wb") as f:
                f.write(raw) if raw is not None else f.truncate(2 << 30)
        expected = "".join("mailview: %s: message %d: %s\n" % (folder / "cur" / name, number, why)
                           for number, (name, _, why) in enumerate(files, 1) if why)
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                status, out, err = run(["--jobs", jobs, "--max-size", "4K", "--list", str(folder)])
                self.assertEqual((status, err), (1, expected))
                self.assertEqual([line.split()[0] for line in out.decode().splitlines()],
                                 [str(number) for number, (_, _, why) in enumerate(files, 1)
                                  if not why])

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

    def test_zero_width_characters_in_list_lines(self):
        # Characters of no width take no column: what follows them is shown,
        # and a field cut for its length ends in "…".
        zero = "\u200b"
        for subject, end in ((zero * 100 + "x", "x"), (zero * 300 + "x", "\u2026")):
            with self.subTest(zero_width=len(subject) - 1):
                raw = ("From: a@example.org\nSubject: %s\n\nb\n" % subject).encode()
                status, out, err = run(["--list", "-"], stdin=raw)
                self.assertEqual(status, 0, err)
                self.assertTrue(out.decode().endswith(end + "\n"), out[-20:])

    def test_no_progress_when_stderr_is_no_terminal(self):
        box = self.path / "big.mbox"
        write_mbox(str(box), self.raws * 400)
        status, out, err = run(["--list", str(box)])
        self.assertEqual(status, 0)
        self.assertEqual(err, "")
        self.assertEqual(len(out.splitlines()), len(self.raws) * 400)

    def test_progress_of_a_stream_shows_bytes_and_rate(self):
        # Standard error on a terminal, the mailbox through a pipe that
        # stalls for a moment: a stream's size is not known, so the bar
        # gives what was read and how fast, not a share of it.
        import pty
        import threading
        data = b"".join(b"From a@example.org Mon Jan  1 00:00:00 2024\n" + raw + b"\n"
                        for raw in self.raws) * 50
        leader, follower = pty.openpty()
        process = subprocess.Popen(TOOL + ["--list", "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)

        def feed():
            process.stdin.write(data[:len(data) // 2])
            process.stdin.flush()
            time.sleep(1.5)
            process.stdin.write(data[len(data) // 2:])
            process.stdin.close()

        feeder = threading.Thread(target=feed)
        feeder.start()
        shown = read_terminal(leader, 60)
        feeder.join()
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertRegex(shown, rb"\d+ messages  \d+\.\d MiB read  \d+\.\d MiB/s")
        self.assertNotIn(b"%", shown)

    def test_oversized_message_in_an_mbox(self):
        box = self.path / "box.mbox"
        write_mbox(str(box), self.raws)
        index = EXAMPLE_NAMES.index("pdf-attachment.eml")
        status, out, err = run(["--list", "--max-size", "1500", str(box)])
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^mailview: .*box.mbox: message %d: message larger than the "
                              r"size limit: \d+ bytes, limit 1500 \(raise it with --max-size\)\n$"
                         % (index + 1))
        self.assertEqual(len(out.splitlines()), len(self.raws) - 1)


class MboxRulesTest(unittest.TestCase):
    """Messages begin only at envelope lines after an empty line; header ends
    at the first line that is no field."""

    def list_of(self, data):
        with tempfile.NamedTemporaryFile(suffix=".mbox") as box:
            box.write(data)
            box.flush()
            status, out, err = run(["--json", "--list", box.name])
        return status, [json.loads(line) for line in out.splitlines()], err

    def test_same_split_mapped_read_and_piped(self):
        # The same bytes split alike however they come: mapped (one job, and
        # in parts on four), read from a file in blocks (standard input that
        # does not stand at the file's start is not mapped), and through a
        # pipe in chunks of random sizes.  A count is followed only where the
        # header and the counted body lie within the size limit, which no
        # way of reading can tell apart.
        import random
        import threading
        limit = 65536
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        inner = b"text\n\n" + envelope + b"Subject: inner\n\nstill one\n"
        long_header = b"".join(b"X-Filler-%d: %s\n" % (i, b"f" * 60) for i in range(1500))

        def counted(subject, body, extra=b"", length=None):
            count = len(body) if length is None else length
            return message(subject, body, extra + b"Content-Length: %d\n" % count)

        shapes = [
            counted(b"counted", inner),
            counted(b"header over the limit", inner, long_header),
            counted(b"count over the limit", inner + b"y" * limit + b"\n"),
            counted(b"body over the limit", inner, b"", len(inner)) + b"z" * limit + b"\n",
            message(b"plain", b"line\n" * 30),
        ]
        data = b""
        for i in range(900):
            data += envelope + shapes[i % len(shapes)] + b"\n"
        self.assertGreater(len(data), 1 << 21)

        def normalised(result):
            status, out, err = result
            return status, out.replace(box_name.encode(), b"-"), err.replace(box_name, "-")

        def piped(seed):
            chunks = random.Random(seed)
            process = subprocess.Popen(TOOL + args + ["-"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)

            def feed():
                at = 0
                while at < len(data):
                    size = chunks.randint(1, 200000)
                    process.stdin.write(data[at:at + size])
                    process.stdin.flush()
                    at += size
                process.stdin.close()

            feeder = threading.Thread(target=feed)
            feeder.start()
            errors = []
            reader = threading.Thread(target=lambda: errors.append(process.stderr.read()))
            reader.start()
            out = process.stdout.read()
            feeder.join()
            reader.join()
            return process.wait(timeout=300), out, errors[0].decode()

        with tempfile.TemporaryDirectory() as folder:
            box_name = os.path.join(folder, "box.mbox")
            with open(box_name, "wb") as f:
                f.write(data)
            offset = os.path.join(folder, "offset.mbox")
            with open(offset, "wb") as f:
                f.write(b"-" + data)
            args = ["--json", "--list", "--max-size", str(limit)]
            mapped = normalised(run(args + [box_name]))
            self.assertEqual(mapped[0], 1, mapped[2])
            subjects = [json.loads(line)["subject"] for line in mapped[1].splitlines()]
            # Only the message whose header is over the limit leaves its
            # inner message to the envelope rules, short enough to be listed.
            for subject in ("counted", "inner", "body over the limit", "plain"):
                self.assertEqual(subjects.count(subject), 180, subject)
            self.assertEqual(normalised(run(args + ["--jobs", "4", box_name])), mapped)
            with open(offset, "rb") as f:
                f.seek(1)
                done = subprocess.run(TOOL + args + ["-"], stdin=f, capture_output=True)
            self.assertEqual((done.returncode, done.stdout, done.stderr.decode()), mapped)
            for seed in range(3):
                with self.subTest(seed=seed):
                    self.assertEqual(piped(seed), mapped)

    def test_empty_mailboxes_and_messages_without_a_header(self):
        # An empty mbox or Maildir is an empty mailbox; a message without
        # header fields has an empty header and is all body.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        headerless = b"just some text\nwithout a header: or is it\n"
        box = (envelope + message(b"one") + b"\n" + envelope + headerless + b"\n" + envelope +
               message(b"three"))
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            (folder / "empty.mbox").write_bytes(b"")
            mailbox.Maildir(folder / "Mail").close()
            (folder / "box.mbox").write_bytes(box)
            (folder / "text.eml").write_bytes(b"Hello there\nno fields here\n\nbody\n")
            (folder / "blank.eml").write_bytes(b"\nJust some text\n")
            for args in (["--list"], ["--json"], []):
                for empty in ("empty.mbox", "Mail"):
                    with self.subTest(args=args, empty=empty):
                        self.assertEqual(run(args + [empty], cwd=folder), (0, b"", ""))
            for jobs in ("1", "3"):
                with self.subTest(jobs=jobs):
                    status, out, err = run(["--json", "--jobs", jobs, "box.mbox"], cwd=folder)
                    self.assertEqual(status, 0, err)
                    objects = [json.loads(line) for line in out.splitlines()]
                    self.assertEqual([o["number"] for o in objects], [1, 2, 3])
                    self.assertEqual([o["subject"] for o in objects], ["one", None, "three"])
                    self.assertEqual(objects[1]["body"].encode(),
                                     headerless.replace(b"\n", b"\r\n"))
                    status, out, err = run(["--list", "--jobs", jobs, "box.mbox"], cwd=folder)
                    self.assertEqual((status, len(out.splitlines())), (0, 3), err)
            for name, body in (("text.eml", "Hello there\r\nno fields here\r\n\r\nbody\r\n"),
                               ("blank.eml", "Just some text\r\n")):
                with self.subTest(name=name):
                    status, out, err = run(["--json", name], cwd=folder)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(json.loads(out)["body"], body)
                    self.assertEqual(run([name], cwd=folder)[0], 0)

    def test_envelope_lines(self):
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        first = message(b"one", b"text\n\nFrom the start, it was odd.\n\nFrom me\nend\n")
        cases = [  # (mbox text, subjects listed, note)
            (envelope + first + b"\n" + envelope + message(b"two"), ["one", "two"], "body From"),
            (envelope + message(b"one") + b"\nFrom - Mon Jun  3 12:50:27 1996\n" + message(b"two"),
             ["one", "two"], "Thunderbird form"),
            (envelope + message(b"one") + b"\nFrom x Tue Mar 04 03:33:20 +0100 2003\n"
             + message(b"two"), ["one", "two"], "time zone"),
            (envelope + message(b"one", b"x\nFrom anna@example.org Mon Jan  1 00:00:00 2024\n"),
             ["one"], "no empty line before"),
            (envelope + message(b"one") + b"\nFrom -\n" + message(b"two"), ["one"], "no date"),
            (envelope + message(b"one") + b"\r\nFrom a Mon Jan  1 00:00 2024\r\n"
             + message(b"two"), ["one", "two"], "CR LF, HH:MM"),
            (envelope + message(b"one") + b"\nFrom x MON jAN  1 00:00:00 2024\n" + message(b"two")
             + b"\nFrom x sun dec 31 23:59:59 2023\n" + message(b"three"), ["one", "two", "three"],
             "weekday and month in any case"),
            (envelope + message(b"one") + b"\nFrom x Mon J@n  1 00:00:00 2024\n" + message(b"two"),
             ["one"], "no month"),
        ]
        for data, subjects, note in cases:
            with self.subTest(note=note):
                status, objects, err = self.list_of(data)
                self.assertEqual(status, 0, err)
                self.assertEqual([o["subject"] for o in objects], subjects)
        status, out, err = run(["-"], stdin=cases[0][0])
        self.assertIn(b"\nFrom the start, it was odd.\n\nFrom me\nend\n", out)

    def test_large_file_of_whole_pages(self):
        # Files from 1 MiB on are mapped; one of exactly 1 MiB ends on a page.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        head = envelope + message(b"one") + b"\n" + envelope + b"Subject: two\n\n"
        body = b"x" * (1048576 - len(head) - 4) + b"end\n"
        status, objects, err = self.list_of(head + body)
        self.assertEqual([o["subject"] for o in objects], ["one", "two"], err)
        with tempfile.NamedTemporaryFile(suffix=".mbox") as box:
            box.write(head + body)
            box.flush()
            (second,) = [json.loads(l) for l in run(["--json", "--show", "2", box.name])[1]
                         .splitlines()]
        # The whole body reached the library: its length (CR LF added) is in the note.
        self.assertIn(" of %d bytes not shown]" % (len(body) + 1), second["body_note"])

    def test_header_ends_at_a_line_that_is_no_field(self):
        raw = (b"From: a@example.org\nSubject: no empty line\n"
               b"Content-Type: text/plain; charset=us-ascii\n"
               b"counter to RFC 2822, there's no separating newline here\nsecond line\n")
        status, out, err = run(["--json", "-"], stdin=raw)
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out)["body"],
                         "counter to RFC 2822, there's no separating newline here\r\n"
                         "second line\r\n")

    def test_content_length(self):
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        inner = b"text\n\n" + envelope + b"Subject: inner\n\nstill one\n"

        def counted(subject, body, length=None):
            length = len(body) if length is None else length
            return message(subject, body, b"Content-Length: %d\n" % length)

        cases = [  # (mbox text, subjects listed, note)
            (envelope + counted(b"one", b"x\n") + envelope + message(b"two"), ["one", "two"],
             "count ends at an envelope line without an empty line before it"),
            (envelope + counted(b"one", b"x") + b"\n" + envelope + message(b"two"),
             ["one", "two"], "count leaves out the line end"),
            (envelope + counted(b"one", b"x\n") + b"\n" + envelope + message(b"two"),
             ["one", "two"], "count ends at the empty line"),
            (envelope + counted(b"one", inner) + b"\n" + envelope + message(b"two"),
             ["one", "two"], "an envelope line inside the counted body"),
            (envelope + counted(b"one", inner), ["one"], "counted to the end of the file"),
            (envelope + counted(b"one", inner, 3) + b"\n" + envelope + message(b"two"),
             ["one", "inner", "two"], "count that does not hold: the empty-line rule"),
            (envelope + counted(b"one", b"xy\n", 1) + envelope + message(b"two"), ["one"],
             "count inside a line: no split without an empty line"),
            (envelope + counted(b"one", b"x\n", 99) + envelope + message(b"two"), ["one"],
             "count past the end"),
            ((envelope + counted(b"one", b"x\n") + envelope + message(b"two"))
             .replace(b"\n", b"\r\n").replace(b"Length: 2", b"Length: 3"), ["one", "two"],
             "CR LF"),
        ]
        # The field at every place of a run of sixteen bytes that the line
        # starts are found in, its name in any case, in a file that is
        # mapped (from 1 MiB on), where a header is first looked at whole.
        for k in range(16):
            subject = b"s" * k
            name = [b"Content-Length", b"content-length", b"CONTENT-length"][k % 3]
            data = (envelope + counted(subject, inner).replace(b"Content-Length", name) + b"\n"
                    + envelope + message(b"two", b"y\n" * (1 << 19)))
            cases.append((data, [subject.decode(), "two"], "%s after %d bytes" % (name.decode(), k)))
        for data, subjects, note in cases:
            with self.subTest(note=note):
                status, objects, err = self.list_of(data)
                self.assertEqual(status, 0, err)
                self.assertEqual([o["subject"] for o in objects], subjects)
                piped = run(["--json", "--list", "-"], stdin=data)[1]  # read in blocks
                self.assertEqual([dict(json.loads(line), source=objects[0]["source"])
                                  for line in piped.splitlines()], objects)
        status, out, err = run(["--json", "-"], stdin=cases[3][0])
        self.assertIn("\nFrom anna@example.org Mon Jan  1 00:00:00 2024\r\nSubject: inner\r\n",
                      json.loads(out.splitlines()[0])["body"])

    def test_corpus_mbox_files(self):
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        if not folder or not os.path.isdir(folder):
            self.skipTest("no corpus at %s (set MAILVIEW_CORPUS)" % folder)
        # As mutt 2.2 counts them.  mutt opens simple.mbox.txt and
        # issue1189.mbox.txt as no message (no envelope line has a date) and
        # unmunged.mbox.txt not at all (a byte order mark before its first
        # line); the command keeps each as one message.
        cases = [("mime4j/mbox.rlug", 5), ("mimekit/mbox/content-length.mbox.txt", 25),
                 ("mimekit/mbox/simple.mbox.txt", 1), ("mimekit/mbox/issue1189.mbox.txt", 1),
                 ("mimekit/mbox/unmunged.mbox.txt", 1)]
        # Every other file that begins with an envelope line holds one message.
        others = [str(p.relative_to(folder)) for p in sorted(pathlib.Path(folder).rglob("*"))
                  if p.is_file() and p.read_bytes()[:8].lstrip(b"\xef\xbb\xbf").startswith(b"From ")
                  and str(p.relative_to(folder)) not in dict(cases)]
        self.assertGreater(len(others), 30)
        for name, count in cases + [(name, 1) for name in others]:
            with self.subTest(name=name):
                status, out, err = run(["--list", os.path.join(folder, name)])
                self.assertEqual(len(out.splitlines()) + len(err.splitlines()), count, err)


class MailboxErrorsTest(unittest.TestCase):
    """A Maildir folder that cannot be read is an error line and exit 1."""

    def maildir(self, folder):
        box = mailbox.Maildir(str(folder))
        box.add(message())
        box.close()
        return folder

    def test_cur_is_no_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            box = pathlib.Path(folder) / "Mail"
            (box / "new").mkdir(parents=True)
            (box / "cur").write_bytes(b"")
            status, out, err = run(["--list", str(box)])
            self.assertEqual(status, 1)
            self.assertEqual(err, "mailview: %s: cannot read cur/: Not a directory\n" % box)

    def test_unreadable_cur_and_folder_as_an_unprivileged_user(self):
        user = 65534 if os.geteuid() == 0 else None  # root reads any folder
        try:
            runs = subprocess.run(TOOL + ["--version"], capture_output=True, user=user,
                                  timeout=60).returncode == 0
        except PermissionError:
            runs = False
        if not runs:  # the build lies where that user may not go
            self.skipTest("the command cannot run as user %s here" % user)
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            box = self.maildir(pathlib.Path(folder) / "Mail")
            for target in (box / "cur", box):
                with self.subTest(target=target):
                    target.chmod(0)
                    done = subprocess.run(TOOL + ["--list", str(box)], capture_output=True,
                                          user=user, env=dict(os.environ, TZ="UTC"), timeout=60)
                    target.chmod(0o755)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.decode(), "mailview: %s: cannot read cur/: "
                                     "Permission denied\n" % box)
            # A file of the folder that cannot be opened is the line of its
            # message, with one job and several.
            (box / "new").chmod(0o755)
            unreadable = next((box / "new").iterdir())
            unreadable.chmod(0)
            for jobs in ("1", "3"):
                with self.subTest(jobs=jobs):
                    done = subprocess.run(TOOL + ["--jobs", jobs, "--list", str(box)],
                                          capture_output=True, user=user, timeout=60)
                    self.assertEqual((done.returncode, done.stdout), (1, b""))
                    self.assertEqual(done.stderr.decode(), "mailview: %s: message 1: cannot open: "
                                     "Permission denied\n" % unreadable)


class NumberingTest(unittest.TestCase):
    """Several lists each begin with their mailbox's name; JSON numbers are
    always there."""

    def test_lists_and_numbers(self):
        with tempfile.TemporaryDirectory() as folder:
            one, two = os.path.join(folder, "one.mbox"), os.path.join(folder, "two.mbox")
            write_mboxrd(one, [message(b"a"), message(b"b")])
            write_mboxrd(two, [message(b"c")])
            status, out, err = run(["--list", one, two])
            lines = out.decode().splitlines()
            self.assertEqual([l for l in lines if not l.startswith(" ")],
                             ["==> %s <==" % one, "", "==> %s <==" % two])
            self.assertEqual([l.split()[0] for l in lines if l.startswith(" ")], ["1", "2", "1"])
            numbers = [json.loads(l)["number"] for l in run(["--json", one, "-"],
                                                            stdin=message())[1].splitlines()]
            self.assertEqual(numbers, [1, 2, 1])
