#!/usr/bin/env python3
"""Real mail nobody here wrote (the SpamAssassin corpus, tests/support/real_mail.py) through the
export and every real mail program of readers.py:

- the store with CR LF line ends (and with LF and with mixed ones), exported as it is: each
  program shows the count that `--check=all` predicts for its profile (Python, Thunderbird and
  formail also as many files merged, split or dropped as it says, and the outcome of each file it
  lists), and the report names the files whose text a Ctrl-Z cuts short;
- the CR LF store exported with --mboxrd: each program shows one message per file, the check
  says so, and Python's mailbox gives back each file's text (mboxrd_roundtrip.py's rules: LF
  line ends, one '>' less on quoted From lines).

    python3 tests/readers/real_mail_test.py [--npm-dir DIR] [--count N] MSG2MBX_CLI

Ends with "N passed, N failed"; exit status 1 on any failure.
"""

import argparse
import collections
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import differential  # noqa: E402
import mboxrd_roundtrip  # noqa: E402
import readers  # noqa: E402
import real_mail  # noqa: E402


def cut_short(data):
    """Whether a Ctrl-Z ends the file's text before its boundary marker, with bytes after it."""
    ctrl_z = data.find(b"\x1a")
    if ctrl_z < 0 or ctrl_z + 1 == len(data):
        return False
    boundary = data.find(real_mail.MARKER)
    return boundary < 0 or ctrl_z < boundary


# The programs whose messages' offsets the test takes (differential.observe); Dovecot's texts of
# real mail are not all found in the mailbox as they are (not looked into yet).
PER_FILE = ["python", "thunderbird", "formail"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--npm-dir", default=real_mail.DEFAULT_NPM_DIR)
    parser.add_argument("--count", type=int, help="only the first N messages")
    parser.add_argument("--keep", help="keep the stores and mailboxes in this folder")
    parser.add_argument("cli")
    args = parser.parse_args()
    readers.TIMEOUT = 300  # formail runs a program for each of 6,046 messages
    names = [n for n in readers.available() if readers.READERS[n].profile]
    print("readers:", ", ".join(f"{n} {readers.version(n)}" for n in names))
    work = args.keep or tempfile.mkdtemp(prefix="msg2mbx-real-mail-")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)  # Dovecot reads the mailboxes as user nobody
    passed = failed = 0

    def result(ok, text):
        nonlocal passed, failed
        print(("ok   " if ok else "FAIL ") + text)
        passed += ok
        failed += not ok

    # All 6,046 (a mailbox that begins with a text without an envelope line, where the listing
    # order puts one first, will not open in some), and the 5,453 that have one.
    for line_ends, enveloped in [("crlf", False), ("crlf", True), ("lf", True), ("mixed", True)]:
        kind = line_ends + ("-enveloped" if enveloped else "")
        store = os.path.join(work, kind)
        files = real_mail.make_store(store, args.npm_dir, line_ends, count=args.count,
                                     enveloped=enveloped)
        box = os.path.join(work, f"{kind}.mbx")
        predicted, report = readers.check(args.cli, store, box)
        # A Ctrl-Z before the boundary line ends a text: the check names each such file.
        cut = set(name for name, data in files if cut_short(data))
        count, named = readers.cut_short_files(report)
        result(count == len(cut) and named <= cut and len(named) == min(len(cut), 10),
               f"{kind:14} --check names the {len(cut)} texts a Ctrl-Z cut short "
               f"(reported: {count}, listed: {len(named)})")
        with open(box, "rb") as f:
            spans = differential.file_spans(files, os.listdir(store), f.read())
        kinds = readers.outcome_counts(report)
        for name in names:
            profile = readers.READERS[name].profile
            want, listed = predicted[profile]
            real = readers.count(name, box)
            result(real == want, f"{kind:14} {name:15} shows {readers.show(real)}, "
                                 f"predicted {readers.show(want)} ({len(files)} files)")
            # Where the program tells where its messages begin: how many files come out merged,
            # split or dropped, and the outcome of each file the report lists.
            if name not in PER_FILE or real <= 0:
                continue
            count, messages = differential.observe(name, box)
            got = differential.program_outcomes(name, messages, spans,
                                                lambda f: listed.get(f, "merged"))
            tally = dict(collections.Counter(got.values()))
            wrong = {f: (got.get(f), o) for f, o in listed.items() if got.get(f) != o}
            result(tally == kinds[profile] and not wrong,
                   f"{kind:14} {name:15} outcomes {tally}, predicted {kinds[profile]}"
                   + (f", listed files that differ: {wrong}" if wrong else ""))

    # The mboxrd form: one message per file everywhere, and each file's text back.
    store = os.path.join(work, "crlf")
    files = dict((name, open(os.path.join(store, name), "rb").read())
                 for name in os.listdir(store))
    box = os.path.join(work, "mboxrd.mbx")
    predicted, report = readers.check(args.cli, store, box, "--mboxrd")
    for name in names:
        want = predicted[readers.READERS[name].profile]
        real = readers.count(name, box)
        result(real == len(files) and want == (len(files), {}),
               f"mboxrd         {name:15} shows {readers.show(real)} of {len(files)} files, "
               f"predicted {readers.show(want[0])}")
    bodies = collections.Counter(mboxrd_roundtrip.expected_body(data) for data in files.values())
    for name in ["python"]:
        if name not in names:
            continue
        read, _ = mboxrd_roundtrip.READERS[name]
        with tempfile.TemporaryDirectory(prefix="msg2mbx-reader-") as home:
            os.chmod(home, 0o777)
            messages = read(box, home)
        got = collections.Counter(mboxrd_roundtrip.unquote(m) for m in messages or [])
        missing = bodies - got
        result(not missing and got == bodies,
               f"mboxrd         {name:15} gives back {sum((bodies & got).values())} of {len(files)} "
               f"texts")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
