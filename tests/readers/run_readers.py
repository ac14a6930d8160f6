#!/usr/bin/env python3
"""Runs real mail readers on mailboxes that msg2mbx-cli makes from a table of tricky stores, and
compares the messages each shows with what `msg2mbx-cli --check=all` predicts for its profile.

    python3 tests/readers/run_readers.py [--install] [--keep DIR] MSG2MBX_CLI

--install first installs the readers from Debian (readers.install()). Exit status 0 when every
count agrees (or differs only where KNOWN says why), 1 otherwise. Every reader that is not
installed is named and left out.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readers  # noqa: E402

SEP = "From a@b Mon Jan  6 09:14:02 2003\r\n"
HEADERS = "From: A <a@b>\r\nSubject: s\r\n"
BOUNDARY = "-------Calyxon-Boundary-0001\r\n"


def msg(first=SEP, headers=HEADERS, body="body\r\n", end=""):
    return first + headers + "\r\n" + body + end


def three(**kw):
    return [("a.msg", msg(**kw)), ("b.msg", msg(**kw)), ("c.msg", msg(**kw))]


# name -> the store's files (name, bytes). The files are listed in whatever order the file system
# lists them: the check and the readers see the same mailbox either way.
CASES = {
    "no empty line between files": three(),
    "empty line after each text": three(end="\r\n"),
    "a mailbox of one file": [("a.msg", msg())],
    "only text lacks a separator": [("a.msg", "Subject: x\r\n\r\nbody\r\n")],
    "one text lacks a separator": [("a.msg", msg()), ("b.msg", "Subject: x\r\n\r\nbody\r\n")],
    "From line without a date": [("a.msg", msg(end="\r\n")),
                                 ("b.msg", msg(first="From a@b\r\n"))],
    "From line with an RFC 2822 date": [
        ("a.msg", msg(end="\r\n")),
        ("b.msg", msg(first="From a@b  Mon, 6 Jan 2003 09:14:02 +0000\r\n"))],
    "separator without a sender": [("a.msg", msg(end="\r\n")),
                                   ("b.msg", msg(first="From Mon Jan  6 09:14:02 2003\r\n"))],
    "separator with an empty sender": [("a.msg", msg(end="\r\n")),
                                       ("b.msg", msg(first="From  Mon Jan  6 09:14:02 2003\r\n"))],
    "separator with a two-digit year": [("a.msg", msg(end="\r\n")),
                                        ("b.msg", msg(first="From a@b Mon Jan  6 09:14:02 03\r\n"))],
    "separator with a zone before the year": [
        ("a.msg", msg(end="\r\n")),
        ("b.msg", msg(first="From a@b Mon Jan  6 09:14:02 +0000 2003\r\n"))],
    "separator with an unpadded day": [("a.msg", msg(end="\r\n")),
                                       ("b.msg", msg(first="From a@b Mon Jan 6 09:14:02 2003\r\n"))],
    "separator with remote from": [
        ("a.msg", msg(end="\r\n")),
        ("b.msg", msg(first="From a@b Mon Jan  6 09:14:02 2003 remote from x\r\n"))],
    "separator inside a text after an empty line": [
        ("a.msg", msg(body="hi\r\n\r\n" + SEP + HEADERS + "\r\nmore\r\n", end="\r\n"))],
    "separator inside a text, no empty line before": [
        ("a.msg", msg(body="forwarded:\r\n" + SEP + HEADERS + "\r\nmore\r\n", end="\r\n"))],
    "From here on after an empty line": [
        ("a.msg", msg(body="I said\r\n\r\nFrom here on, no.\r\n", end="\r\n"))],
    "quoted >From lines": [("a.msg", msg(body=">From here\r\n\r\n>" + SEP, end="\r\n")),
                           ("b.msg", msg(end="\r\n"))],
    "LF-only texts": [("a.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: a\n\nbody\n\n"),
                      ("b.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: b\n\nbody\n\n")],
    "LF-only text with From here on": [
        ("a.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: a\nX: y\n\nhi\n\nFrom here\n")],
    "lone CR texts": [("a.msg", SEP.replace("\r\n", "\r") + "Subject: a\rX: y\r\rbody\r"),
                      ("b.msg", SEP.replace("\r\n", "\r") + "Subject: b\rX: y\r\rbody\r")],
    "sender of 1,030 bytes": [("a.msg", msg()),
                              ("b.msg", msg(first="From " + "s" * 1030 + " Mon Jan  6 09:14:02 2003\r\n"))],
    "sender of 4,100 bytes": [("a.msg", msg()),
                              ("b.msg", msg(first="From " + "s" * 4100 + " Mon Jan  6 09:14:02 2003\r\n"))],
    "sender of 9,000 bytes": [("a.msg", msg()),
                              ("b.msg", msg(first="From " + "s" * 9000 + " Mon Jan  6 09:14:02 2003\r\n"))],
    "separator line of 2,000 bytes": [
        ("a.msg", msg()), ("b.msg", msg(first=SEP[:-2] + " +0000 " + "x" * 2000 + "\r\n"))],
    "empty texts": [("a.msg", msg(end="\r\n")), ("e.msg", ""), ("f.msg", BOUNDARY + "junk\r\n"),
                    ("b.msg", msg(end="\r\n"))],
    "last message without header lines": [("a.msg", msg()), ("b.msg", SEP + "\r\nbody\r\n")],
    "only message without header lines": [("a.msg", SEP + "\r\nbody\r\n")],
    "first From line without a date, a separator later": [
        ("a.msg", msg(first="From a@b\r\n", end="\r\n") + msg())],
    "one header line after the separator": [("a.msg", msg(end="\r\n")),
                                            ("b.msg", msg(headers="Subject: s\r\n", end="\r\n"))],
    "empty store": [],
    # formail's postmark: a word and something after it, no date; a field it knows after it.
    "LF-only: a From line without a date after an empty line": [
        ("a.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: a\n\nbody\n\n"
                  "From a b\nSubject: b\n\nbody\n")],
    "LF-only: a field formail does not know after the From line": [
        ("a.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: a\n\nbody\n\n"
                  "From a@b Mon Jan  6 09:14:02 2003\nFoo-Bar: b\n\nbody\n")],
    "LF-only: a separator ends the header of a text without one": [
        ("a.msg", "Subject: a\nFrom a@b Mon Jan  6 09:14:02 2003\nSubject: b\n\nbody\n")],
    # s-nail keeps a message only once a line with a colon follows its separator.
    "separator followed by a line without a colon": [
        ("a.msg", msg(end="\r\n")), ("b.msg", SEP + "odd header line\r\n" + msg(first=""))],
    "separator with a tab after the sender": [
        ("a.msg", msg(end="\r\n")), ("b.msg", msg(first="From a@b\tMon Jan  6 09:14:02 2003\r\n"))],
    # mailutils takes a separator after an LF alone, not after the one that ends the headers.
    "LF-only: a separator right after a header block": [
        ("a.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: a\n\n"),
        ("b.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: b\n\nbody\n\n")],
    "LF-only: a separator line holding a NUL byte": [
        ("a.msg", "From a@b Mon Jan  6 09:14:02 2003\nSubject: a\n\nbody\n\n"),
        ("b.msg", "From a@b Mon Jan  6 09:14:02 2003\0\nSubject: b\n\nbody\n")],
}

# (case, reader) -> why the reader differs from its profile's prediction.
KNOWN = {}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", action="store_true")
    parser.add_argument("--keep", help="keep the stores and mailboxes in this folder")
    parser.add_argument("cli")
    args = parser.parse_args()
    if args.install:
        readers.install()
    names = [n for n in readers.available() if readers.READERS[n].profile]
    missing = [n for n in readers.READERS if n not in readers.available()]
    if missing:
        print("readers not installed, left out:", ", ".join(missing))
    print("readers:", ", ".join(f"{n} {readers.version(n)}" for n in names))

    work = args.keep or tempfile.mkdtemp(prefix="msg2mbx-readers-")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)
    samples = os.path.join(readers.ROOT, "samples", "store")
    cases = dict(CASES)
    cases["the sample store"] = [(f, open(os.path.join(samples, f), "rb").read())
                                 for f in sorted(os.listdir(samples))]
    failures = 0
    width = max(len(c) for c in cases)
    print("case".ljust(width), " ".join(n[:9].rjust(9) for n in names))
    for index, (case, files) in enumerate(cases.items()):
        store = os.path.join(work, f"store{index}")
        shutil.rmtree(store, ignore_errors=True)
        os.mkdir(store)
        for name, data in files:
            with open(os.path.join(store, name), "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)
        mailbox = os.path.join(work, f"mailbox{index}.mbx")
        plain = os.path.join(work, f"plain{index}.mbx")
        try:
            expected, report = readers.check(args.cli, store, mailbox)
        except readers.ReaderError as e:
            print(f"{case}: {e}")
            failures += 1
            continue
        subprocess.run([args.cli, "--quiet", store, plain], check=True, capture_output=True)
        with open(mailbox, "rb") as a, open(plain, "rb") as b:
            if a.read() != b.read():
                print(f"{case}: the mailbox differs with --check")
                failures += 1
        cells = []
        mismatches = []
        for name in names:
            profile = readers.READERS[name].profile
            real = readers.count(name, mailbox)
            want = expected[profile][0] if profile in expected else None
            if real == want:
                cells.append(readers.show(real))
            else:
                cells.append(f"{readers.show(real)}!{readers.show(want) if want is not None else '?'}")
                if (case, name) in KNOWN:
                    cells[-1] += "*"
                else:
                    mismatches.append(name)
        print(case.ljust(width), " ".join(c.rjust(9) for c in cells))
        if mismatches:
            failures += 1
            print("  --check said:\n    " + report.replace("\n", "\n    "))
    print("(real!predicted where they differ; * a known difference, see KNOWN)")
    for (case, name), why in KNOWN.items():
        print(f"known: {case}, {name}: {why}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
