#!/usr/bin/env python3
"""Python's email package over the mail corpus, the peer of body_bench.

Each message is parsed with message_from_bytes under the default policy and
the text of get_body() is taken with get_content(), as a mail viewer would.
Prints messages per second and MB/s, the same figures as BM_CorpusMailview.

Usage: python3 body_python.py CORPUS_DIR [SECONDS]
"""

import email
import email.policy
import os
import sys
import time

SKIP = {"README.md", "INDEX.tsv", "index.py"}


def default_corpus():
    """The corpus beside the repository, unless MAILVIEW_CORPUS names one."""
    return os.environ.get(
        "MAILVIEW_CORPUS",
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus"))


def messages(corpus):
    out = []
    for root, dirs, files in os.walk(corpus):
        dirs[:] = sorted(d for d in dirs if d != "LICENSES" or root != corpus)
        for name in sorted(files):
            if root == corpus and name in SKIP:
                continue
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            if not data.startswith(b"From "):
                out.append(data)
                continue
            for chunk in data.split(b"\nFrom "):
                out.append(chunk.split(b"\n", 1)[1] if b"\n" in chunk else b"")
    return out


def pipeline(data):
    message = email.message_from_bytes(data, policy=email.policy.default)
    try:
        body = message.get_body()
        if body is not None:
            body.get_content()
    except Exception:  # broken messages: the parse is what was measured
        pass


def main():
    corpus = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    corpus_messages = messages(corpus)
    total_bytes = sum(len(m) for m in corpus_messages)
    rounds = 0
    start = time.perf_counter()
    while True:
        for data in corpus_messages:
            pipeline(data)
        rounds += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            break
    print(f"python email package: {len(corpus_messages)} messages, {rounds} rounds in "
          f"{elapsed:.2f} s: {rounds * len(corpus_messages) / elapsed:.0f} messages/s, "
          f"{rounds * total_bytes / elapsed / 1e6:.2f} MB/s")


if __name__ == "__main__":
    main()
