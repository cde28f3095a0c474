"""--jobs: the same output as one job, over generated and real mailboxes, from
files and pipes."""
from support import *  # noqa: F401,F403
import support


class ParallelTest(unittest.TestCase):
    """--jobs N writes what one job writes, in mailbox order, errors included."""

    def test_same_output_as_one_job(self):
        raws = [(EXAMPLES / n).read_bytes() for n in EXAMPLE_NAMES]
        raws = (raws + [message(b"no header end", b"x"), b"not a mail\n"]) * 60
        with tempfile.TemporaryDirectory() as folder:
            box = os.path.join(folder, "box.mbox")
            write_mboxrd(box, raws)
            maildir = mailbox.Maildir(os.path.join(folder, "Mail"))
            for raw in raws[:40] + [b""]:  # an empty file is a message of its own
                maildir.add(raw)
            maildir.close()
            inputs = [box, os.path.join(folder, "Mail"), "-"]
            for mode in ([], ["--list"], ["--json"], ["--show", "7"], ["--match", "From:*"]):
                args = mode + (inputs[:1] if "--show" in mode else inputs)
                with self.subTest(mode=mode):
                    one = run(["--jobs", "1"] + args, stdin=raws[0])
                    for jobs in ("2", "5"):
                        self.assertEqual(run(["--jobs", jobs] + args, stdin=raws[0]), one)
                    self.assertIn(one[0], (0, 1))
            # On one file for both streams, each error stands where its message
            # would have been shown (the one example over 1500 bytes is too large).
            for mode in ([], ["--list"]):
                merged = [subprocess.run(TOOL + ["--jobs", jobs, "--max-size", "1500"] + mode
                                         + inputs[:2],
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         env=dict(os.environ, TZ="UTC"), timeout=300).stdout
                          for jobs in ("1", "5")]
                with self.subTest(merged=mode):
                    self.assertIn(b"larger than the size limit", merged[0])
                    self.assertEqual(merged[1], merged[0])
            for where in (box, os.path.join(folder, "Mail")):
                self.assertEqual(run(["--jobs", "3", "--max-size", "1500", "--list", where])[2],
                                 run(["--max-size", "1500", "--list", where])[2])

    def test_mbox_split_by_threads(self):
        # A file from 1 MiB on is mapped and its envelope lines found by the
        # threads in parts: the messages must be those one thread finds, and
        # those of the same bytes read from a pipe in blocks.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        inner = b"x\n\n" + envelope + b"y\n"
        counted = message(b"counted", inner, b"Content-Length: %d\n" % len(inner))
        quoting = b"x >From inline\n>>>From deep\n>From\n"
        counted_quoting = b">From counted\n\n" + envelope + quoting
        shapes = [envelope + message(b"plain", b"From the start\n>From quoted\n") + b"\n",
                  envelope + message(b"quoting", quoting) + b"\n",
                  envelope + message(b"counted quoting", counted_quoting,
                                     b"Content-Length: %d\n" % len(counted_quoting)) + b"\n",
                  envelope + counted + envelope + message(b"after the count") + b"\n",
                  envelope + message(b"bad count", b"z\n", b"Content-Length: 7\n") + envelope
                  + b"Subject: no empty line before\n\n\n",
                  (envelope + message(b"crlf") + b"\n").replace(b"\n", b"\r\n"),
                  b"From - \n" + message(b"no date") + b"\n"]
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        corpus = pathlib.Path(folder or "/nonexistent")
        generated = b"".join(shapes)
        boxes = {"generated": generated * ((1 << 20) // len(generated) + 2)}
        # Over tens of MiB the workers give back the pages of the parts behind
        # them; a count of several MiB runs over the envelope lines of many
        # parts.  Large messages keep it quick under the sanitizers.
        long_inner = inner * ((3 << 20) // len(inner))
        long_counted = message(b"long count", long_inner,
                               b"Content-Length: %d\n" % len(long_inner))
        text_line = b"x\n" + envelope + b"y" * 60 + b"\n"
        big = envelope + message(b"big", text_line * ((1 << 20) // len(text_line))) + b"\n"
        half = (big + generated) * 12
        boxes["large"] = half + envelope + long_counted + envelope + half
        if corpus.is_dir():
            real = b"".join((corpus / n).read_bytes().rstrip(b"\n") + b"\n\n" for n in (
                "mime4j/mbox.rlug", "mimekit/mbox/content-length.mbox.txt",
                "mimekit/mbox/simple.mbox.txt", "mimekit/mbox/issue1189.mbox.txt"))
            boxes["corpus"] = real * 2
        for name, data in boxes.items():
            self.assertGreater(len(data), 1 << 20)
            with self.subTest(box=name), tempfile.TemporaryDirectory() as where:
                box = os.path.join(where, "box.mbox")
                with open(box, "wb") as f:
                    f.write(data)
                for mode in (["--json", "--list"], []):
                    one = run(["--jobs", "1"] + mode + [box])
                    self.assertGreater(one[1].count(b"\n"), 50)
                    self.assertEqual(run(["--jobs", "8"] + mode + [box]), one)
                    piped = run(["--jobs", "1"] + mode + ["-"], stdin=data)
                    self.assertEqual(piped, (one[0], one[1].replace(box.encode(), b"-"),
                                             one[2].replace(box, "-")))

    def test_messages_across_part_edges(self):
        # The threads cut a mapped mbox file into parts of 1 MiB (smaller
        # ones at the end); each thread settles where the messages of its
        # part begin once the part before is settled.  Every case below
        # stands at an edge between two parts (a multiple of 2 MiB, so an
        # edge for parts of any size that divides it): the messages must be
        # the ones written, and the output that of one thread.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        fake = b"\n" + envelope + b"Subject: inner\n\nnot a message\n"
        edge = 2 << 20
        box = bytearray(b"\xef\xbb\xbf")  # a byte order mark before the first line
        subjects = []

        def shaped(subject, body, extra, crlf, separator):
            raw = envelope + message(subject, body, extra) + (b"\n" if separator else b"")
            return raw.replace(b"\n", b"\r\n") if crlf else raw

        def add(subject, body=b"x\n", extra=b"", crlf=False, separator=True):
            box.extend(shaped(subject, body, extra, crlf, separator))
            subjects.append(subject.decode())

        def counted(subject, body, separator=True):
            add(subject, body, b"Content-Length: %d\n" % len(body), separator=separator)

        def fill_to(position, crlf=False):
            # Messages until the next one begins at position.
            while position - len(box) > 40000:
                add(b"filler %d" % len(subjects), b"some text of a filler\n" * 1000)
            subject = b"filler %d" % len(subjects)
            room = position - len(box) - len(shaped(subject, b"\n", b"", crlf, True))
            self.assertGreaterEqual(room, 0)
            add(subject, b"z" * room + b"\n", crlf=crlf)
            self.assertEqual(len(box), position)

        # Envelope lines at an edge and a few bytes off it, the empty line
        # before them of LF or CR LF: the edge falls in "From", at its start,
        # or in the empty line.
        shifts = [(-2, False), (0, False), (1, False), (2, False), (0, True), (1, True), (3, True)]
        for k, (shift, crlf) in enumerate(shifts, 1):
            fill_to(k * edge + shift, crlf)
            add(b"at an edge %+d" % shift, crlf=crlf)
        k = len(shifts) + 1
        # A count from one part that lands on the first start of the next.
        fill_to(k * edge - 3000)
        counted(b"counted over an edge", b"text\n" + fake + b"y" * 5000 + b"\n")
        k += 1
        # A count that lands on an envelope line in the next part with no
        # empty line before it, before the first line there that would begin
        # a message, or after one inside the count.
        for before in (b"", fake):
            fill_to(k * edge - 500)
            counted(b"counted to a line after text", b"a\n" * 400 + before + b"b\n" * 100, False)
            add(b"after the count")
            k += 1
        # A count that does not hold: the line in the next part begins a
        # message.
        fill_to(k * edge - 500)
        inner = b"a\n" * 400 + b"\n" + envelope + message(b"begun by the empty line") + b"c\n"
        add(b"count that does not hold", inner, b"Content-Length: %d\n" % (len(inner) - 3))
        subjects.append("begun by the empty line")
        k += 1
        # A quoted "From " line (see undo_mbox_quoting) past the edge, in a
        # message that begins before it, with a count and without.
        for extra in (b"", b"Content-Length: 1032\n"):
            fill_to(k * edge - 500)
            add(b"quoted over an edge", b"q" * 999 + b"\n>From the next part\n" + b"r\n" * 6, extra)
            k += 1
        # A message over several parts, none of which begins a message:
        # envelope lines after text begin none.
        fill_to(k * edge - 1000)
        line = b"x\n" + envelope
        add(b"long over parts", line * ((5 << 20) // len(line)))
        # A count over several parts, across lines that would begin messages.
        counted(b"counted over parts", (b"y" * 100000 + fake) * 30)
        add(b"after the long ones")
        # A count that runs to the end of the file.
        counted(b"counted to the end", b"end\n" + fake, False)
        data = bytes(box)
        with tempfile.TemporaryDirectory() as where:
            path = os.path.join(where, "box.mbox")
            with open(path, "wb") as f:
                f.write(data)
            status, out, err = run(["--jobs", "1", "--json", "--list", path])
            self.assertEqual([json.loads(line)["subject"] for line in out.splitlines()], subjects)
            after = str(subjects.index("after the count") + 1)
            for mode in (["--json", "--list"], [], ["--max-size", "1000000", "--list"],
                         ["--show", after], ["--show", str(len(subjects) + 1)]):
                one = run(["--jobs", "1"] + mode + [path])
                for jobs in ("3", "8"):
                    with self.subTest(mode=mode, jobs=jobs):
                        self.assert_same_run(run(["--jobs", jobs] + mode + [path]), one)
            piped = run(["--jobs", "1", "--json", "--list", "-"], stdin=data)[1]
            self.assertEqual(piped, out.replace(json.dumps(path).encode(), b'"-"'))

    def assert_same_run(self, got, want):
        """The same exit status, standard error and output; a difference in
        a large output is shown by its first line."""
        self.assertEqual(got[::2], want[::2])
        lines = zip(got[1].splitlines(), want[1].splitlines())
        first = next(((n, a, b) for n, (a, b) in enumerate(lines, 1) if a != b), None)
        self.assertIsNone(first, "first line that differs (line, got, wanted)")
        self.assertEqual(len(got[1]), len(want[1]))

    def test_stdin_file_read_in_part(self):
        # Standard input may be a regular file whose first bytes someone read
        # already: what is left is the mailbox, also when it is large enough
        # to be mapped.
        envelope = b"From anna@example.org Mon Jan  1 00:00:00 2024\n"
        skipped = b"a line read before\n" * 300
        box = b"".join(envelope + message(b"m%d" % i, b"x" * 200 + b"\n") + b"\n"
                       for i in range(6000))
        self.assertGreater(len(box), 1 << 20)
        with tempfile.TemporaryFile() as source:
            source.write(skipped + box)
            for jobs in ("1", "4"):
                with self.subTest(jobs=jobs):
                    source.seek(len(skipped))
                    done = subprocess.run(TOOL + ["--jobs", jobs, "--list", "-"], stdin=source,
                                          capture_output=True, env=dict(os.environ, TZ="UTC"),
                                          timeout=300)
                    self.assertEqual((done.returncode, done.stdout),
                                     run(["--jobs", jobs, "--list", "-"], stdin=box)[:2])

    def test_bad_job_counts(self):
        for value in ("0", "x", "257"):
            with self.subTest(value=value):
                self.assertEqual(run(["--jobs", value, "-"], stdin=message())[0], 2)
