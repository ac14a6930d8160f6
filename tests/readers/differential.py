#!/usr/bin/env python3
"""The differential test of --check: random stores of separator-like lines, each exported by
msg2mbx-cli --check=all and opened in every real mail program of readers.py; each program's
count must equal its profile's prediction, and where the program tells where its messages begin
(Python's mailbox, Thunderbird, formail, Dovecot), each file's outcome (one message, dropped,
merged, split, no text) must equal the one the report gives. Where formail differs on a mailbox
on which it reads memory it has freed (valgrind tells), the store is counted apart: what formail
does there does not follow from the mailbox; so is a store on which s-nail does not end where the
report says it cannot tell whether it ends (in a UTF-8 locale, s-nail 14.9.24 may spin on some
header lines).

    python3 tests/readers/differential.py [--seed N] [--stores N] [--keep DIR] [--show N]
                                          [--readers a,b] [--lenient a,b] MSG2MBX_CLI

The stores come from a fixed seed (CI runs the default one); a developer runs more by hand with
other seeds. Ends with "N passed, N failed" (one per store) and a table of mismatches per
program; exit status 1 on any mismatch of a reader not named by --lenient.
"""

import argparse
import collections
import concurrent.futures
import mailbox as pymailbox
import os
import random
import re
import shutil
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readers  # noqa: E402

MARKER = b"-------Calyxon-Boundary-"
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


# ----- the generator -----

def pick(rng, weighted):
    """One of [(weight, value or callable)], a callable being called with rng."""
    total = sum(w for w, _ in weighted)
    r = rng.uniform(0, total)
    for w, value in weighted:
        r -= w
        if r <= 0:
            break
    return value(rng) if callable(value) else value


def sender(rng):
    return pick(rng, [
        (6, "a@b"), (2, "someone@example.org"), (1, "MAILER-DAEMON"), (1, '"a b"@c'),
        (1, "<a@b>"), (1, "x" * rng.randrange(200, 300)), (1, "a@b" + "\t"),
    ])


def date(rng):
    day = rng.randrange(1, 29)
    weekday = rng.choice(DAYS)
    month = rng.choice(MONTHS)
    hour, minute, second = rng.randrange(24), rng.randrange(60), rng.randrange(60)
    year = rng.choice(["2003", "1999", "03", "2024"])
    case = pick(rng, [(8, "as is"), (1, "lower"), (1, "upper")])
    if case != "as is":
        weekday, month = getattr(weekday, case)(), getattr(month, case)()
    day_text = pick(rng, [(5, f"{day:2d}"), (2, f"{day}"), (2, f"{day:02d}")])
    time = pick(rng, [(6, f"{hour:02d}:{minute:02d}:{second:02d}"), (2, f"{hour:02d}:{minute:02d}"),
                      (2, f"{hour}:{minute:02d}:{second:02d}")])
    zone = pick(rng, [(8, ""), (1, "PST "), (1, "PST PDT "), (1, "MET DST "), (1, "+0000 "),
                      (1, "-0500 "), (1, "GMT ")])
    asctime = f"{weekday} {month} {day_text} {time} {zone}{year}"
    return pick(rng, [
        (10, asctime),
        (1, f"{weekday}, {day} {month} {year} {time} +0000"),  # RFC 2822
        (1, f"{month} {day_text} {time} {year}"),                # no weekday
        (1, asctime + " +0000"),
        (1, asctime + " remote from x"),
        (1, asctime.replace(" ", "  ", 1)),
        (1, asctime + " "),
        (1, asctime + "\x00"),
    ])


def from_line(rng):
    """A line that begins with "From ", of the forms the programs take or refuse."""
    return pick(rng, [
        (12, lambda r: f"From {sender(r)} {date(r)}"),
        (2, lambda r: f"From {date(r)}"),                 # no sender
        (1, lambda r: f"From {sender(r)}  {date(r)}"),
        (2, lambda r: f"From {sender(r)}"),               # no date
        (2, "From here on, a sentence"),
        (1, "From "),
        (1, lambda r: f"From  {sender(r)} {date(r)}"),
    ]).encode("latin-1")


def other_line(rng):
    return pick(rng, [
        (6, b"some text"), (2, b""), (1, b"From"), (1, b"From: x@y"), (1, b">From a@b"),
        (1, b"> quoted"), (1, b"Subject: like a header"), (1, b" indented"), (1, b"\tfolded"),
        (1, b":colon first"), (1, b"\r"),
    ])


def header_block(rng):
    count = pick(rng, [(1, 0), (2, 1), (6, 2), (3, 3)])
    lines = []
    for i in range(count):
        lines.append(pick(rng, [(6, b"Subject: s"), (4, b"From: A <a@b>"), (2, b"X-Y: z"),
                                (1, b"Received: from x"), (1, b"odd header line")]))
        if rng.random() < 0.15:
            lines.append(rng.choice([b"\tby host", b" continued"]))
    return lines


def message_text(rng):
    """The lines of one file's text (without line ends)."""
    lines = []
    if rng.random() < 0.8:
        lines.append(from_line(rng))
    lines += header_block(rng)
    if rng.random() < 0.1:
        lines.append(from_line(rng))  # inside a header block not yet ended
        lines += header_block(rng)
    if rng.random() < 0.9:
        lines.append(b"")
    for _ in range(rng.randrange(0, 4)):
        if rng.random() < 0.3:
            if rng.random() < 0.5:
                lines.append(b"")
            lines.append(from_line(rng))
            lines += header_block(rng)[:rng.randrange(0, 3)]
        else:
            lines.append(other_line(rng))
    if rng.random() < 0.4:
        lines.append(b"")
    return lines


def file_bytes(rng):
    lines = message_text(rng)
    style = pick(rng, [(10, "crlf"), (2, "lf"), (2, "mixed"), (1, "first-lf"), (1, "cr")])
    out = b""
    for i, line in enumerate(lines):
        if style == "crlf" or (style == "first-lf" and i > 0):
            end = b"\r\n"
        elif style in ("lf", "first-lf"):
            end = b"\n"
        elif style == "cr":
            end = b"\r"
        else:
            end = rng.choice([b"\r\n", b"\n"])
        out += line + end
    if out and rng.random() < 0.15:
        out = out[:-len(end)]  # no line end after the last line
    if rng.random() < 0.04:
        out += b"\x1a" + b"after a Ctrl-Z\r\n"
    tail = pick(rng, [(3, "boundary"), (2, "none"), (1, "boundary-lf")])
    if tail != "none":
        out += MARKER + b"00000001\r\n" + bytes(rng.randrange(256) for _ in range(40)) + b"\x00"
    if tail == "boundary-lf":
        out = out.replace(b"\r\n", b"\n")
    return out


def make_store(rng):
    files = []
    for i in range(rng.randrange(1, 6)):
        files.append((f"f{i}.msg", b"" if rng.random() < 0.03 else file_bytes(rng)))
    return files


# ----- what the export puts into the mailbox, file by file -----

def mailbox_text(data):
    """A file's text as the export writes it: lines end at CR LF or CR (an LF alone is part of
    the line), each line written with CR LF, up to a Ctrl-Z or the first boundary line."""
    data = data.split(b"\x1a", 1)[0]
    out = []
    for line in re.findall(rb"[^\r]*\r\n?|[^\r]+$", data):
        body = line[:-2] if line.endswith(b"\r\n") else line[:-1] if line.endswith(b"\r") else line
        if body.startswith(MARKER):
            break
        out.append(body + b"\r\n")
    return b"".join(out)


def file_spans(store, names, box):
    """[(name, start, end)] of each file's text in the mailbox, in the mailbox's order (the
    folder's listing order, which the export and os.listdir share)."""
    texts = dict((name, mailbox_text(data)) for name, data in store)
    spans, at = [], 0
    for name in names:
        spans.append((name, at, at + len(texts[name])))
        at += len(texts[name])
    if at != len(box) or b"".join(texts[n] for n in names) != box:
        raise AssertionError("the mailbox is not the files' texts joined in listing order")
    return spans


# ----- what a program shows -----

def outcomes(messages, spans):
    """Each file's outcome from where a program's messages begin and end: [(offset, size)]."""
    result = {}
    starts = set(offset for offset, _ in messages)
    for name, start, end in spans:
        if start == end:
            result[name] = "no text"
        elif start not in starts:
            shown = any(offset <= start < offset + size for offset, size in messages)
            result[name] = "merged" if shown else "dropped"
        elif len([o for o in starts if start <= o < end]) > 1:
            result[name] = "split"
    return result


def program_outcomes(name, messages, spans, predicted):
    """outcomes(), but for Thunderbird a file after the start of its last message that it does not
    show is taken as merged where that is predicted: whether the text after its last message's
    start is shown within that message depends on the size Thunderbird records for it, not on the
    mailbox alone."""
    real = outcomes(messages, spans)
    if name == "thunderbird" and messages:
        last = max(offset for offset, _ in messages)
        for file_name, start, _ in spans:
            if (start > last and real.get(file_name) == "dropped" and
                    predicted(file_name) == "merged"):
                real[file_name] = "merged"
    return real


# ----- the programs -----

_thunderbird_lock = threading.Lock()


def python_messages(path):
    box = pymailbox.mbox(path, create=False)
    try:
        box.keys()
        return sorted((start, stop - start) for start, stop in box._toc.values())
    finally:
        box.close()


def observe(name, path):
    """(count or REFUSED, [(offset, size)] or None) of the program `name` on the mailbox."""
    if name == "thunderbird":
        with _thunderbird_lock:
            found = readers.thunderbird().read(path)
        # Its sizes leave out the "From " line and the empty line that may end the message.
        with open(path, "rb") as f:
            data = f.read()
        return found.count, [(o, data.find(b"\n", o) + 1 - o + size + 2)
                             for o, size in zip(found.offsets, found.sizes)]
    if name == "python":
        messages = python_messages(path)
        return len(messages), messages
    if name == "dovecot":
        messages = readers.dovecot_messages(path)
        if messages is None:
            return readers.REFUSED, None
        return len(messages), messages
    if name == "formail":
        messages = readers.formail_messages(path)
        count = readers.count(name, path)
        if count != len(messages):
            raise readers.ReaderError(f"formail: {count} messages, but {len(messages)} with -b")
        return count, messages
    return readers.count(name, path), None


def run_store(cli, work, index, store, names):
    """[(reader, what differs or None)] for one store."""
    folder = os.path.join(work, f"store{index}")
    os.mkdir(folder)
    for name, data in store:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    box = os.path.join(work, f"mailbox{index}.mbx")
    try:
        predicted, report = readers.check(cli, folder, box)
    except readers.ReaderError as e:
        return [("msg2mbx-cli", str(e))], "", []
    with open(box, "rb") as f:
        spans = file_spans(store, os.listdir(folder), f.read())
    results = []
    unpredictable = []  # programs whose result here does not follow from the mailbox
    for name in names:
        profile = readers.READERS[name].profile
        want_count, want_outcomes = predicted[profile]
        try:
            count, messages = observe(name, box)
        except readers.ReaderError as error:
            # s-nail may never end, in a UTF-8 locale (docs/check.md): held to the report's saying
            # that it cannot tell.
            if profile in readers.may_not_end(report):
                unpredictable.append(name)
            else:
                results.append((name, f"did not end: {error}"))
            continue
        problem = None
        if count != want_count:
            problem = f"shows {readers.show(count)}, predicted {readers.show(want_count)}"
        elif messages is not None and count > 0:
            real = program_outcomes(name, messages, spans, want_outcomes.get)
            if real != want_outcomes:
                problem = f"outcomes {real}, predicted {want_outcomes}"
        if problem and name == "formail" and readers.formail_reads_freed_memory(box):
            problem = None
            unpredictable.append(name)
        results.append((name, problem))
    return results, report, unpredictable


# Why a program's result on a store may not follow from the mailbox, where the test saw so.
UNPREDICTABLE = {
    "formail": "differ where the program reads memory it has freed (valgrind)",
    "s-nail-rfc4155": "did not end where the report says it cannot tell whether it ends (locale)",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=27)
    parser.add_argument("--stores", type=int, default=300)
    parser.add_argument("--keep", help="keep the stores and mailboxes in this folder")
    parser.add_argument("--show", type=int, default=3, help="stores shown per program mismatch")
    parser.add_argument("--readers", help="only these readers, separated by commas")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--lenient", default="",
                        help="readers whose mismatches are shown but do not fail the run")
    parser.add_argument("cli")
    args = parser.parse_args()
    names = [n for n in readers.available() if readers.READERS[n].profile]
    if args.readers:
        names = [n for n in names if n in args.readers.split(",")]
    print("readers:", ", ".join(f"{n} {readers.version(n)}" for n in names))
    lenient = set(filter(None, args.lenient.split(",")))
    rng = random.Random(args.seed)
    stores = [make_store(rng) for _ in range(args.stores)]

    work = args.keep or tempfile.mkdtemp(prefix="msg2mbx-differential-")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)  # Dovecot reads the mailboxes as user nobody
    mismatches = collections.defaultdict(list)
    unpredictable = collections.defaultdict(list)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_store, args.cli, work, i, s, names)
                   for i, s in enumerate(stores)]
        for index, future in enumerate(futures):
            results, report, unknown = future.result()
            for name in unknown:
                unpredictable[name].append(index)
            bad = [(name, problem) for name, problem in results if problem]
            failed += any(name not in lenient for name, _ in bad)
            for name, problem in bad:
                mismatches[name].append((index, problem, report))
    for name in names + ["msg2mbx-cli"]:
        found = mismatches.get(name, [])
        note = " (not yet held to it)" if name in lenient else ""
        print(f"{name}: {len(found)} of {len(stores)} stores differ{note}")
        if unpredictable.get(name):
            print(f"  and {len(unpredictable[name])} {UNPREDICTABLE.get(name, '?')}, not held to "
                  f"the profile: " + ", ".join(f"store{i}" for i in unpredictable[name]))
        for index, problem, report in found[:args.show]:
            print(f"  store{index}: {problem}")
            for file_name, data in stores[index]:
                print(f"    {file_name}: {data[:300]!r}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(stores) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
