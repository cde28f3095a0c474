#!/usr/bin/env python3
"""The API's section-3 man pages as a user gets them.

    reference_test.py --install-from BUILD --work DIR --libdir LIBDIR [options] [Class...]
    reference_test.py --prefix /usr --work DIR --libdir LIBDIR [options] [Class...]
    reference_test.py --source SRC --pages BUILD/man3 --library-dir DIR... --work DIR

The first form installs a build into DIR/prefix and reads that install tree;
the second reads an install tree that is there already (such as /usr after
the packages are installed); the third reads the pages of a build with the
headers of the source tree.  Options: --cc and --cflags for the C compiler,
--emulator for a cross build's programs, --nm for the library's symbols.

PagesTest: every function the shared library exports has its own page with
the sections a C programmer looks for, and every page formats without a
groff warning and has a NAME line that lexgrog reads.
ExamplesTest: the EXAMPLE of every page, as the page shows it, compiles as
C99 with -Wall -Wextra -Werror and links against the library; the examples
that are programs run and exit with 0 (they return non-zero when the
behaviour they show does not hold).
"""
import argparse
import gzip
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import unittest

FUNCTION_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "ERRORS", "THREADS",
                     "EXAMPLE", "SEE ALSO"]
ROFF_ESCAPE = re.compile(r"\\(\(aq|\(ga|-|&|e)")
ROFF_CHARACTERS = {"(aq": "'", "(ga": "`", "-": "-", "&": "", "e": "\\"}

OPTIONS = None


class Tree:
    """Where the headers, libraries and pages under test are."""

    def __init__(self, include_dirs, library_dirs, man_dir):
        self.include_dirs = include_dirs
        self.library_dirs = library_dirs
        self.man_dir = man_dir   # holds man3/

    @property
    def library(self):
        for folder in self.library_dirs:
            path = pathlib.Path(folder) / "libmailview.so"
            if path.exists():
                return path.resolve()
        raise AssertionError(f"no libmailview.so in {self.library_dirs}")


def make_tree():
    if OPTIONS.source:
        source = pathlib.Path(OPTIONS.source).resolve()
        return Tree([source / "include", source / "platform"],
                    [pathlib.Path(folder).resolve() for folder in OPTIONS.library_dir],
                    pathlib.Path(OPTIONS.pages).resolve().parent)
    prefix = pathlib.Path(OPTIONS.prefix or pathlib.Path(OPTIONS.work) / "prefix")
    if OPTIONS.install_from:
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(["cmake", "--install", OPTIONS.install_from, "--prefix", str(prefix)],
                       check=True, capture_output=True)
    return Tree([prefix / "include"], [prefix / OPTIONS.libdir], prefix / "share" / "man")


def page_path(tree, name):
    """A page of section 3, installed plain or compressed; None when absent."""
    for path in (tree.man_dir / "man3" / f"{name}.3", tree.man_dir / "man3" / f"{name}.3.gz"):
        if path.exists():
            return path
    return None


def read_page(path):
    data = gzip.decompress(path.read_bytes()) if path.suffix == ".gz" else path.read_bytes()
    return data.decode("ascii")


def sections(text):
    """The page's .SH sections in order, each with its lines."""
    found = {}
    order = []
    current = None
    for line in text.split("\n"):
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            order.append(current)
            found[current] = []
        elif current is not None:
            found[current].append(line)
    return order, found


def example_source(lines):
    """The C text of an EXAMPLE section as the page shows it."""
    inside, code = False, []
    for line in lines:
        if line == ".EX":
            inside = True
        elif line == ".EE":
            inside = False
        elif inside:
            code.append(ROFF_ESCAPE.sub(lambda m: ROFF_CHARACTERS[m.group(1)], line))
    return "\n".join(code) + "\n"


def exported_functions(library):
    done = subprocess.run([OPTIONS.nm, "-D", "--defined-only", str(library)], check=True,
                          capture_output=True, text=True)
    names = []
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "TW":
            names.append(fields[2].split("@")[0])
    return sorted(set(names))


def is_ours(path):
    """Whether a page of man3/ is one of this reference's: its .TH line names
    the reference, or it is a link page to one (a /usr tree holds every
    package's section 3 pages)."""
    if path.is_symlink():
        return is_ours(path.resolve())
    data = path.read_bytes()
    if path.suffix == ".gz":
        data = gzip.decompress(data)
    for line in data.decode("ascii", "replace").splitlines()[:3]:
        if line.startswith(".so man3/"):
            target = path.parent / line.split("/", 1)[1]
            return any(is_ours(p) for p in (target, target.with_suffix(".3.gz")) if p.exists())
        if line.startswith(".TH "):
            return line.endswith('"mailview API reference"')
    return False


def all_pages(tree):
    return sorted(p for p in (tree.man_dir / "man3").glob("*.3*") if is_ours(p))


def needs(tool):
    if shutil.which(tool):
        return True
    if os.environ.get("CI"):
        raise AssertionError(f"{tool} is missing")
    return False


class PagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = make_tree()

    def test_every_exported_function_has_its_own_page(self):
        functions = exported_functions(self.tree.library)
        self.assertGreater(len(functions), 30)
        for name in functions:
            with self.subTest(function=name):
                path = page_path(self.tree, name)
                self.assertIsNotNone(path, "no page")
                text = read_page(path)
                self.assertFalse(text.startswith(".so"), "a link to another page")
                order, found = sections(text)
                self.assertEqual(order, FUNCTION_SECTIONS)
                self.assertRegex(found["NAME"][0], r"^" + re.escape(name) + r" \\- \S")
                synopsis = "\n".join(found["SYNOPSIS"])
                self.assertRegex(synopsis, r"\.B #include <mailview/[a-z_]+\.h>")
                self.assertRegex(re.sub(r"\\f[BIRP]", "", synopsis), r"[ *]" + name + r"\(")
                see_also = re.findall(r"^\.BR (\S+) \(3\)", "\n".join(found["SEE ALSO"]), re.M)
                self.assertTrue(see_also and see_also[-1].startswith("mailview_"),
                                f"SEE ALSO ends with no group page: {see_also}")
                for other in see_also:
                    self.assertIsNotNone(page_path(self.tree, other), f"{other}(3) is missing")

    def test_pages_format_without_warnings(self):
        if not needs("groff"):
            self.skipTest("needs groff")
        pages = all_pages(self.tree)
        for path in pages:
            text = read_page(path)
            with self.subTest(page=path.name):
                if text.startswith(".so "):
                    target = self.tree.man_dir / text.split()[1]
                    self.assertTrue(target.exists() or target.with_suffix(".3.gz").exists(),
                                    f"links to a missing page: {text.strip()}")
                    continue
                done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=text,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, "")

    def test_name_lines_read_by_lexgrog_and_man(self):
        if not needs("lexgrog") or not needs("man"):
            self.skipTest("needs lexgrog and man (man-db)")
        for path in all_pages(self.tree):
            name = path.name.split(".3")[0]
            with self.subTest(page=path.name):
                # From the folder of man3/, as man-db reads a link page.
                done = subprocess.run(["lexgrog", f"man3/{path.name}"], cwd=self.tree.man_dir,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertRegex(done.stdout, r'"\S+ - \S')
                # A link page, or the symbolic link that Debian's packaging
                # makes of it, shows its target's NAME line.
                if not path.is_symlink() and not read_page(path).startswith(".so "):
                    self.assertIn(f'"{name} - ', done.stdout)
                shown = subprocess.run(["man", "-l", f"man3/{path.name}"], cwd=self.tree.man_dir,
                                       capture_output=True, text=True,
                                       env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn("NAME", shown.stdout)


class ExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = make_tree()
        cls.folder = pathlib.Path(OPTIONS.work) / "examples"
        shutil.rmtree(cls.folder, ignore_errors=True)
        cls.folder.mkdir(parents=True)

    def compile(self, name, source, program):
        path = self.folder / f"{name}.c"
        path.write_text(source)
        # A fragment without main is linked as a shared object that must
        # leave no symbol unresolved.
        output = self.folder / (name if program else f"lib{name}.so")
        command = shlex.split(OPTIONS.cc) + ["-std=c99", "-pedantic-errors", "-Wall", "-Wextra",
                                             "-Werror"] + shlex.split(OPTIONS.cflags)
        if not program:
            command += ["-shared", "-fPIC", "-Wl,--no-undefined"]
        command += [f"-I{folder}" for folder in self.tree.include_dirs]
        command += [str(path), "-o", str(output)]
        command += [f"-L{folder}" for folder in self.tree.library_dirs]
        command += [f"-Wl,-rpath,{folder}" for folder in self.tree.library_dirs]
        command += ["-lmailview", "-lquorcsock", "-lvelt"]
        done = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, f"{' '.join(command)}\n{done.stderr}")
        return output

    def test_examples_compile_and_the_programs_run(self):
        functions = set(exported_functions(self.tree.library))
        examples = 0
        for path in all_pages(self.tree):
            name = path.name.split(".3")[0]
            order, found = sections(read_page(path))
            if "EXAMPLE" not in order:
                if name in functions:
                    with self.subTest(page=path.name):
                        self.fail("no EXAMPLE")
                continue
            source = example_source(found["EXAMPLE"])
            examples += 1
            with self.subTest(page=path.name):
                program = re.search(r"^int main\(", source, re.M) is not None
                output = self.compile(name, source, program)
                if program:
                    command = shlex.split(OPTIONS.emulator) + [str(output)]
                    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
                    self.assertEqual(done.returncode, 0,
                                     f"the example of {name} failed:\n{done.stdout}{done.stderr}")
        self.assertGreaterEqual(examples, len(functions))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--install-from")
    parser.add_argument("--prefix")
    parser.add_argument("--source")
    parser.add_argument("--pages")
    parser.add_argument("--library-dir", action="append", default=[])
    parser.add_argument("--libdir", default="lib")
    parser.add_argument("--work", required=True)
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cflags", default="")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--nm", default="nm")
    OPTIONS, rest = parser.parse_known_args()
    if sum(map(bool, (OPTIONS.install_from, OPTIONS.prefix, OPTIONS.source))) != 1:
        parser.error("give one of --install-from, --prefix and --source")
    if OPTIONS.source and not (OPTIONS.pages and OPTIONS.library_dir):
        parser.error("--source needs --pages and --library-dir")
    if OPTIONS.source and pathlib.Path(OPTIONS.pages).name != "man3":
        parser.error("--pages names a man3 folder (link pages say man3/NAME.3)")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
