#!/usr/bin/env python3
"""Drives the mailview command as a process.

    run.py [--tool COMMAND] [--update-golden] [TestClass...]

--tool (or MAILVIEW_TOOL) names the command; it is split into words like a
shell command line, so that an emulator may stand in front of it.
MAILVIEW_SOURCE_DIR names the source tree, MAILVIEW_BUILD_DIR the build
folder (for the install test), MAILVIEW_CORPUS (or MAILVIEW_CORPUS_DIR) the
folder of real messages; the tests that need it are skipped, saying where
they looked, when it is missing.  --update-golden rewrites tests/golden/
from the command's present output.

The test classes live in the test_*.py files beside this one, one file per
concern; every class of every file can be named.  Exit status 77 when every
test that ran was skipped.
"""
import importlib
import pathlib
import shlex
import sys
import types
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import support  # noqa: E402


def all_test_classes():
    """A module holding every TestCase class of the test_*.py files."""
    tests = types.ModuleType("tool_tests")
    for path in sorted(HERE.glob("test_*.py")):
        module = importlib.import_module(path.stem)
        for name, value in vars(module).items():
            if isinstance(value, type) and issubclass(value, unittest.TestCase):
                setattr(tests, name, value)
    return tests


def main():
    if "--tool" in sys.argv:
        at = sys.argv.index("--tool")
        support.TOOL[:] = shlex.split(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    if "--update-golden" in sys.argv:
        sys.argv.remove("--update-golden")
        support.UPDATE = True
    program = unittest.main(module=all_test_classes(), exit=False, verbosity=2)
    result = program.result
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
