"""Which messages are shown: --show lists and ranges, --message-id, and the
folders of a Maildir++ tree with --recursive."""
from support import *  # noqa: F401,F403


def numbered(count):
    return [message(subject=b"m%d" % i, extra=b"Message-ID: <id-%d@example.org>\n" % i)
            for i in range(1, count + 1)]


def subjects(out):
    return [line[len(b"Subject: "):].decode() for line in out.splitlines()
            if line.startswith(b"Subject: ")]


class SelectionTest(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.box = os.path.join(self.folder.name, "six.mbox")
        write_mboxrd(self.box, numbered(6))

    def test_lists_and_ranges(self):
        cases = [
            # (arguments before the mailbox, messages shown, note)
            (["--show", "3"], [3], "one number"),
            (["--show", "2-3,5"], [2, 3, 5], "a range and a number"),
            (["--show", "5,2"], [2, 5], "in mailbox order"),
            (["--show", "$"], [6], "the last"),
            (["--show", "-1"], [6], "the last, counted from the end"),
            (["--show", "-2"], [5], "the one before the last"),
            (["--show", "-3-$"], [4, 5, 6], "the last three"),
            (["--show", "1", "--show", "5-6"], [1, 5, 6], "repeated"),
            (["--show", "2-3,3"], [2, 3], "a message chosen twice is shown once"),
            (["--show", "4-99"], [4, 5, 6], "a range past the end"),
            (["--show", "-99-2"], [1, 2], "a range from before the first"),
        ]
        for args, shown, note in cases:
            with self.subTest(note=note):
                status, out, err = run(args + [self.box])
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(subjects(out), ["m%d" % i for i in shown])

    def test_selection_combines_with_other_modes(self):
        status, out, err = run(["--list", "--show", "2-3", self.box])
        self.assertEqual((status, len(out.splitlines())), (0, 2), err)
        status, out, err = run(["--json", "--show", "2,4", self.box])
        self.assertEqual([json.loads(l)["number"] for l in out.splitlines()], [2, 4])
        status, out, err = run(["--show", "1-4", "--match", "Subject:m[34]", self.box])
        self.assertEqual(subjects(out), ["m3", "m4"])
        status, out, err = run(["--parts", "--json", "--show", "5", self.box])
        self.assertEqual([json.loads(l)["number"] for l in out.splitlines()], [5])

    def test_bad_lists(self):
        for text in ("0", "x", "3-", "5-2", "1,,2", "2-3-4", "", "-0"):
            with self.subTest(text=text):
                status, out, err = run(["--show", text, self.box])
                self.assertEqual((status, out), (2, b""))
                self.assertRegex(err.splitlines()[0], r"^mailview: ")

    def test_number_past_the_end(self):
        status, out, err = run(["--show", "9", self.box])
        self.assertEqual((status, out), (1, b""))
        self.assertIn("no message 9 (the mailbox holds 6)", err)

    def test_message_id(self):
        for given in ("id-4@example.org", "<id-4@example.org>"):
            with self.subTest(given=given):
                status, out, err = run(["--message-id", given, self.box])
                self.assertEqual((status, subjects(out), err), (0, ["m4"], ""))
        status, out, err = run(["--list", "--message-id", "id-2@example.org", self.box])
        self.assertEqual((status, len(out.splitlines())), (0, 1), err)
        status, out, err = run(["--message-id", "nobody@example.org", self.box])
        self.assertEqual((status, out), (1, b""))
        self.assertIn("no message with Message-ID <nobody@example.org>", err)


class MaildirPlusTest(unittest.TestCase):
    """A Maildir++ tree: the root and its ".Folder" subfolders."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.root = os.path.join(self.folder.name, "Mail")
        box = mailbox.Maildir(self.root)
        box.add(message(subject=b"inbox"))
        for name, subject in (("Sent", b"sent"), ("Lists.debian", b"debian")):
            box.add_folder(name).add(message(subject=subject))
        box.close()

    def test_recursive_lists_every_folder_in_name_order(self):
        status, out, err = run(["--list", "--recursive", self.root])
        self.assertEqual((status, err), (0, ""))
        titles = [line for line in out.decode().splitlines() if line.startswith("==> ")]
        self.assertEqual(titles, ["==> %s <==" % self.root,
                                  "==> %s/.Lists.debian <==" % self.root,
                                  "==> %s/.Sent <==" % self.root])
        status, out, err = run(["--recursive", "--show", "1", self.root])
        self.assertEqual(subjects(out), ["inbox", "debian", "sent"])

    def test_without_recursive_the_root_alone(self):
        status, out, err = run(["--list", self.root])
        self.assertEqual((status, len(out.splitlines())), (0, 1), err)

    def test_root_without_messages_of_its_own(self):
        shutil.rmtree(os.path.join(self.root, "cur"))
        shutil.rmtree(os.path.join(self.root, "new"))
        status, out, err = run(["--list", self.root])
        self.assertEqual(status, 1)
        self.assertIn("--recursive", err)
        status, out, err = run(["--list", "--recursive", self.root])
        self.assertEqual((status, out.count(b"==> ")), (0, 2), err)
