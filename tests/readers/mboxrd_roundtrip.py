"""msg2mbx-cli --mboxrd read back by real mail readers.

For each store of a table of tricky texts, exports the store with `msg2mbx-cli --mboxrd` and has
every reader take the mailbox apart: each must show exactly one message per file, and each
message, with one '>' taken from its ">*From " lines, must be the file's text with LF line ends
(without its first line when that begins with "From ", which becomes or gives the separator line).

    python3 tests/readers/mboxrd_roundtrip.py --cli build/cli/msg2mbx-cli

or reads back one mailbox that another front end (a window) wrote from a store in the mboxrd form:

    python3 tests/readers/mboxrd_roundtrip.py --store STORE --mailbox BOX --readers python,mutt

mboxrd_roundtrip.sh beside it installs the readers' Debian packages first. No reader listens on
the network: Dovecot's imap program runs in PREAUTH mode on a pipe, with its index in memory.
Ends with "N passed, N failed"; exit status 1 when any check failed.
"""

import argparse
import collections
import mailbox
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readers  # noqa: E402

MARKER = b"-------Calyxon-Boundary-"


ReaderError = readers.ReaderError


# ----- what a message file's text is, and what a reader must give back -----

def lf_text(data):
    """The text of a message file with LF line ends: the bytes before a Ctrl-Z, up to a line that
    starts with the boundary marker at the start of any line; a line ends at CR LF, CR or LF, and
    a last line without one gains LF."""
    data = data.split(b"\x1a", 1)[0]
    for match in re.finditer(re.escape(MARKER), data):
        i = match.start()
        if i == 0 or data[i - 1:i] in (b"\r", b"\n"):
            data = data[:i]
            break
    text = re.sub(rb"\r\n?", b"\n", data)
    if text and not text.endswith(b"\n"):
        text += b"\n"
    return text


def expected_body(data):
    text = lf_text(data)
    if text.startswith(b"From "):
        text = text.split(b"\n", 1)[1]
    return text


def unquote(body):
    return re.sub(rb"(?m)^>(>*From )", rb"\1", body)


def header_view(body, at_end):
    """Mutt and formail write a message out as its header, an empty line and its body: where the
    header does not end with an empty line (a line that is no header field ends it), they put one
    in; Mutt also where the text ends with its header (`at_end`)."""
    lines = body.split(b"\n")[:-1] if body else []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == b"":
            return body
        if not (re.match(rb"[!-9;-~]+:", line) or (i > 0 and line[:1] in (b" ", b"\t"))):
            break
        i += 1
    if i == len(lines) and not at_end:
        return body
    return b"".join(line + b"\n" for line in lines[:i]) + b"\n" + \
        b"".join(line + b"\n" for line in lines[i:])


def reader_view(name, body):
    """The text as the reader `name` writes the message out."""
    if "mutt" in name:
        return header_view(body, True)
    if "formail" in name:
        return header_view(body, False)
    return body


# ----- the readers: each gives the messages of a mailbox as stored (LF, quoting kept) -----

def env(home):
    return readers.env(home)


def run(argv, home, stdin=b""):
    return readers.run(argv, readers.env(home), stdin)


def in_pty(argv, home):
    return readers.in_pty(argv, readers.env(home))


def saved_files(folder):
    return [open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))]


def save_script(home, folder):
    """A command that saves its standard input as the next numbered file in `folder`."""
    path = os.path.join(home, "save.sh")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nn=$(ls "{folder}" | wc -l)\ncat >"{folder}/$(printf %06d "$n")"\n')
    os.chmod(path, 0o755)
    return path


def without_from_line(message):
    if not message.startswith(b"From "):
        raise ReaderError(f"message without its From line: {message[:80]!r}")
    return message.split(b"\n", 1)[1] if b"\n" in message else b""


def without_last_empty_line(message):
    if not message.endswith(b"\n"):
        raise ReaderError(f"message without the empty line after it: {message[-80:]!r}")
    return message[:-1]


def read_python(path, home):
    box = mailbox.mbox(path, create=False)
    try:
        return [box.get_bytes(key) for key in box.keys()]
    finally:
        box.close()


def read_mutt(program):
    def reader(path, home):
        out = os.path.join(home, "out")
        os.mkdir(out)
        os.mkdir(os.path.join(home, "Mail"))
        save = save_script(home, out)
        screen = in_pty([program, "-n", "-F", "/dev/null", "-R", "-f", path,
                         "-e", "set sort=mailbox-order pipe_split=yes pipe_sep='' "
                               "wait_key=no quit=yes",
                         "-e", f"push '<tag-pattern>~A<enter><tag-prefix><pipe-message>{save}"
                               "<enter><quit>'"], home)
        if b"is not a mailbox" in screen or b"Unable to open" in screen:
            return None
        return [without_from_line(m) for m in saved_files(out)]
    return reader


def read_dovecot(path, home):
    messages = readers.dovecot_fetch(path, home)
    return None if messages is None else [m.replace(b"\r\n", b"\n") for m in messages]


def read_snail(rfc4155):
    def reader(path, home):
        argv = ["s-nail", "-:/", "-N", "-R", "-S", "ttycharset=utf-8"]
        if rfc4155:
            argv += ["-S", "mbox-rfc4155"]
        listed = run(argv + ["-H", "-f", path], home)
        count = len([l for l in listed.stdout.splitlines() if l.strip()])
        out = os.path.join(home, "out")
        os.mkdir(out)
        commands = "".join(f"copy {n} {out}/{n:06d}\n" for n in range(1, count + 1)) + "x\n"
        done = run(argv + ["-#", "-f", path], home, commands.encode())
        if done.returncode != 0:
            raise ReaderError(f"s-nail: exit {done.returncode}: {done.stderr[-300:]!r}")
        # Each copy is a mailbox of its own: the From line, the message, an empty line.
        return [without_last_empty_line(without_from_line(m)) for m in saved_files(out)]
    return reader


def read_formail(min_fields):
    def reader(path, home):
        out = os.path.join(home, "out")
        os.mkdir(out)
        with open(path, "rb") as f:
            done = run(["formail", "-m", str(min_fields), "-s", save_script(home, out)], home,
                       f.read())
        if done.returncode != 0:
            raise ReaderError(f"formail: exit {done.returncode}: {done.stderr[-300:]!r}")
        # The empty line after each message stays with it.
        return [without_last_empty_line(without_from_line(m)) for m in saved_files(out)]
    return reader


READERS = {
    "python": (read_python, None),
    "mutt": (read_mutt("mutt"), "mutt"),
    "neomutt": (read_mutt("neomutt"), "neomutt"),
    "dovecot": (read_dovecot, "/usr/lib/dovecot/imap"),
    "s-nail": (read_snail(False), "s-nail"),
    "s-nail-rfc4155": (read_snail(True), "s-nail"),
    "formail": (read_formail(2), "formail"),   # its default: a message has two header lines
    "formail-m1": (read_formail(1), "formail"),
}

# ----- the stores -----

SEP = b"From someone@example.org Mon Jan  6 09:14:02 2003"

# Every reader takes each of these texts as one message of its own.
STORES = {
    "no-separators": {
        "a.msg": b"From: Alice <alice@example.org>\r\nSubject: a\r\n\r\nhello\r\n",
        "b.msg": b"Subject: b\r\nDate: Tue, 7 Jan 2003 10:00:00 -0500\r\n\r\nbye\r\n",
        "c.msg": b"Return-Path: <c@example.org>\r\nSubject: c\r\n\r\nc\r\n",
    },
    "separator-first-and-not": {
        "a.msg": SEP + b"\r\nSubject: a\r\n\r\nseparator of its own\r\n",
        "b.msg": b"Subject: b\r\n\r\nno separator, after one\r\n",
        "c.msg": b"From carol@example.org\r\nSubject: c\r\n\r\na From line without a date\r\n",
        "d.msg": b"From dave@example.org Tue, 7 Jan 2003 10:00:00 +0000\r\nSubject: d\r\n\r\n"
                 b"an RFC 2822 date\r\n",
        "e.msg": b"From rssfeeds@jmason.org  Thu Oct 10 12:32:22 2002\r\nSubject: e\r\n\r\n"
                 b"an envelope line with two spaces before the date, kept\r\n",
    },
    "body-separators": {
        "a.msg": b"Subject: a\r\n\r\ntext\r\n\r\n" + SEP + b"\r\nafter an empty line\r\n",
        "b.msg": b"Subject: b\r\n\r\ntext\r\n" + SEP + b"\r\nnot after an empty line\r\n",
        "c.msg": b"Subject: c\r\n\r\nFrom here on, a sentence\r\nFrom\r\nFrom:\r\n",
        "d.msg": b"Subject: d\r\n\r\nends with one\r\n\r\n" + SEP + b"\r\n",
    },
    "quoted-from-lines": {
        "a.msg": b"Subject: a\r\n\r\n>From one\r\n>>From two\r\n>>>" + SEP + b"\r\n",
        "b.msg": b"Subject: b\r\n\r\n\r\n>" + SEP + b"\r\n>>From\r\n> From x\r\n",
    },
    "line-ends": {
        "lone-cr.msg": b"Subject: lone CR\r\rFrom here\r\r>From there\r\rend\r",
        "lf-only.msg": b"Subject: LF only\nFrom: lf@example.org\n\nbody\n\n" + SEP + b"\nend\n",
        "mixed.msg": b"Subject: mixed\r\n\nCR LF, LF\r\nCR\rCR CR LF\r\r\nend",
        "no-end.msg": b"Subject: no line end\r\n\r\nlast line",
        "empty-lines.msg": b"Subject: empty lines at the end\r\n\r\nbody\r\n\r\n\r\n",
    },
    "one-line-texts": {
        "a.msg": b"Subject: only this line\r\n",
        "b.msg": b"Subject: and this, without a line end",
        "c.msg": b"Subject: c\n",
    },
    "boundary-and-ctrl-z": {
        "a.msg": b"Subject: a\r\n\r\na\r\n" + MARKER + b"1\r\nFrom junk\r\n\x00\x01",
        "b.msg": b"Subject: b\r\n\r\nb\r\n\x1aFrom junk\r\n",
        "c.msg": b"Subject: c\r\n\r\na boundary after LF\n" + MARKER + b"\r\nc\r\n",
    },
}

# Texts without a header line: formail (by default, with -m 2) and s-nail (in either mode) take a
# separator line only where a header line follows it, so they merge these into the message
# before; a header would have to be added to change that, and the texts are kept as they are.
HEADERLESS_STORE = {
    "a.msg": b"Subject: a\r\n\r\nbefore the texts without a header\r\n",
    "one-line.msg": b"just one line",
    "empty.msg": b"",
    "boundary-first.msg": MARKER + b"\r\nFrom: junk\r\n",
    "empty-header.msg": b"\r\nbody without a header\r\n",
    "z.msg": b"Subject: z\r\n\r\nafter them\r\n",
}
MERGING_HEADERLESS = {"formail", "s-nail", "s-nail-rfc4155"}


def check(cli, store_name, files, readers, expected_merging=()):
    """The results of the readers on one store: (reader, ok, detail)."""
    with tempfile.TemporaryDirectory(prefix="msg2mbx-mboxrd-") as work:
        os.chmod(work, 0o755)  # Dovecot reads the mailbox as user nobody
        folder = os.path.join(work, "store")
        os.mkdir(folder)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        box = os.path.join(work, "out.mbx")
        done = subprocess.run([cli, "--quiet", "--mboxrd", folder, box], capture_output=True)
        if done.returncode != 0:
            return [("msg2mbx-cli", False, f"exit {done.returncode}: {done.stderr!r}")]
        return read_back(box, list(files.values()), readers, expected_merging)


def read_back(box, texts, readers, expected_merging=()):
    """The results of the readers on the mailbox `box` written from the message files' contents
    `texts`: (reader, ok, detail)."""
    results = []
    os.chmod(box, 0o644)
    bodies = [expected_body(data) for data in texts]
    for name in readers:
        read, _ = READERS[name]
        with tempfile.TemporaryDirectory(prefix="msg2mbx-reader-") as home:
            os.chmod(home, 0o777)
            try:
                messages = read(box, home)
            except ReaderError as error:
                results.append((name, False, str(error)))
                continue
        if messages is None:
            results.append((name, False, "refused the mailbox"))
            continue
        want = [reader_view(name, b) for b in bodies]
        got = collections.Counter(unquote(m) for m in messages)
        if name in expected_merging:
            ok = len(messages) < len(texts)
            detail = f"{len(messages)} messages for {len(texts)} files (merges, as known)"
        else:
            ok = len(messages) == len(texts) and got == collections.Counter(want)
            detail = f"{len(messages)} messages for {len(texts)} files"
            if not ok:
                missing = collections.Counter(want) - got
                extra = got - collections.Counter(want)
                detail += f"; not read back: {list(missing)[:2]!r}; read: {list(extra)[:2]!r}"
        results.append((name, ok, detail))
    return results


def check_mailbox(store, box, names, verdict=None):
    """--store and --mailbox: a mailbox some other front end wrote from the store, read back.
    With `verdict`, the outcome goes into that file too: "ok" or "FAIL", the readers' lines,
    then "end"."""
    texts = [open(os.path.join(store, n), "rb").read() for n in sorted(os.listdir(store))
             if n.lower().endswith(".msg")]
    failed = 0
    # A copy in a folder of its own that Dovecot, reading as user nobody, may enter.
    with tempfile.TemporaryDirectory(prefix="msg2mbx-mboxrd-") as work:
        os.chmod(work, 0o755)
        copy = os.path.join(work, "mailbox")
        shutil.copyfile(box, copy)
        lines = []
        for reader, ok, detail in read_back(copy, texts, names):
            lines.append(f"{'ok  ' if ok else 'FAIL'} {reader:15} {detail}")
            print(lines[-1])
            failed += not ok
    if verdict:
        with open(verdict + ".part", "w") as f:
            f.write("\n".join(["ok" if failed == 0 else "FAIL"] + lines + ["end", ""]))
        os.replace(verdict + ".part", verdict)
    return 0 if failed == 0 else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli")
    parser.add_argument("--store", help="with --mailbox: the store the mailbox was written from")
    parser.add_argument("--mailbox", help="read back this mboxrd mailbox instead of exporting")
    parser.add_argument("--readers", default=",".join(READERS),
                        help="with --mailbox: the readers to run, comma-separated")
    parser.add_argument("--verdict", help="with --mailbox: a file to write the outcome into")
    args = parser.parse_args()
    if args.mailbox:
        try:
            return check_mailbox(args.store, args.mailbox, args.readers.split(","), args.verdict)
        except Exception as error:
            if args.verdict:
                with open(args.verdict, "w") as f:
                    f.write(f"FAIL\n{error!r}\nend\n")
            raise
    if not args.cli:
        parser.error("--cli or --store and --mailbox are needed")
    missing = [n for n, (_, program) in READERS.items() if program and not shutil.which(program)
               and not os.path.exists(program)]
    if missing:
        print(f"readers missing: {', '.join(missing)} (mboxrd_roundtrip.sh installs them as root)")
        return 1
    passed = failed = 0
    stores = [(name, files, ()) for name, files in STORES.items()]
    stores.append(("headerless", HEADERLESS_STORE, MERGING_HEADERLESS))
    for store_name, files, merging in stores:
        for reader, ok, detail in check(args.cli, store_name, files, READERS, merging):
            print(f"{'ok  ' if ok else 'FAIL'} {store_name:26} {reader:15} {detail}")
            passed += ok
            failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
