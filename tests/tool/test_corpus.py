"""Every real message of the shared corpus through the command."""
from support import *  # noqa: F401,F403
import support


class CorpusTest(unittest.TestCase):
    """Every real message is shown or explained on one line; an mbox of all
    of them lists every message."""

    def setUp(self):
        folder = os.environ.get("MAILVIEW_CORPUS") or os.environ.get("MAILVIEW_CORPUS_DIR")
        if not folder or not os.path.isdir(folder):
            self.skipTest("no corpus at %s (set MAILVIEW_CORPUS)" % folder)
        self.files = sorted(str(p) for p in pathlib.Path(folder).rglob("*")
                            if p.is_file() and p.parent.name != "LICENSES"
                            and p.suffix not in (".py", ".tsv", ".md"))

    def test_every_message(self):
        status, out, err = run(self.files)
        self.assertIn(status, (0, 1), err[-2000:])
        for line in err.splitlines():
            self.assertRegex(line, ERROR_LINE)
        self.assertGreater(out.count(b"==> "), len(self.files) * 9 // 10)

    def test_list_of_an_mbox_of_all_messages(self):
        with tempfile.TemporaryDirectory() as folder:
            box = os.path.join(folder, "corpus.mbox")
            raws = [pathlib.Path(f).read_bytes() for f in self.files]
            write_mboxrd(box, raws)
            status, out, err = run(["--list", box])
            self.assertIn(status, (0, 1), err[-2000:])
            listed = len(out.splitlines())
            failed = len(err.splitlines())
            self.assertEqual(listed + failed, len(raws), err)
            self.assertLess(failed, len(raws) // 20, err)

    def test_fields_left_out_change_nothing(self):
        # --header has every field parsed; without it only those shown,
        # those matched and those the date and the body come from are.
        with tempfile.TemporaryDirectory() as folder:
            box = os.path.join(folder, "corpus.mbox")
            write_mboxrd(box, [pathlib.Path(f).read_bytes() for f in self.files])
            for mode in (["--list"], ["--json", "--list"], ["--list", "--match", "Subject:*e*"],
                         ["--list", "--match", "Received:*"]):
                with self.subTest(mode=mode):
                    self.assertEqual(run(mode + [box]), run(mode + ["--header", box]))
            status, out, err = run(["--json", box])
            whole = run(["--json", "--header", box])
            self.assertEqual((status, err), (whole[0], whole[2]))
            objects = [json.loads(line) for line in whole[1].splitlines()]
            for obj in objects:
                obj.pop("header", None)  # none for a message without header fields
            self.assertEqual([json.loads(line) for line in out.splitlines()], objects)
