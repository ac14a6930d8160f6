"""Real mail readers, run on an mbox file, and the number of messages each shows.

Reusable by any test that wants to know what real programs make of a mailbox:

    import readers
    readers.install()                   # the Debian packages below, through scripts/
    readers.available()                 # names of the readers whose programs are there
    readers.count("mutt", "/tmp/x.mbx") # messages shown, or readers.REFUSED
    readers.READERS["mutt"].profile     # the --check profile that models it (None: none does)
    readers.formail_messages(m), readers.dovecot_messages(m)
                                        # [(offset, size)] of each message formail, Dovecot show
    readers.check(cli, folder, box)     # export with --check=all: ({profile: (count, outcomes)},
                                        # the report)

Readers: python (mailbox.mbox), mutt, neomutt, dovecot (its imap program, EXAMINE INBOX), s-nail
(its defaults), s-nail-rfc4155 (with mbox-rfc4155), formail (formail -s), mailutils (messages),
thunderbird (headless, its folder parser; thunderbird.py: one process serves every count, started
at the first and ended when Python exits).

count() never changes the mailbox: every reader opens it read-only (Dovecot keeps its index in
memory). It raises ReaderError when the program fails in a way that says nothing about the
mailbox (a missing program, a time-out, output it cannot parse). The work files of the readers
(HOME, Dovecot's configuration) go to a temporary folder of their own; the mailbox's folder must
be searchable by user nobody when run as root (Dovecot refuses to read mail as root).

No reader listens on the network: Dovecot's imap program is run by hand in PREAUTH mode on a pipe.
"""

import atexit
import mailbox
import os
import pty
import pwd
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

REFUSED = -1  # the reader would not open the mailbox at all

# The Debian packages that hold the readers (python3 is the one running this), and valgrind, which
# tells where formail reads memory it has freed (formail_reads_freed_memory).
PACKAGES = ["mutt", "neomutt", "dovecot-imapd", "s-nail", "procmail", "mailutils", "thunderbird",
            "valgrind"]

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIMEOUT = 20


class ReaderError(Exception):
    pass


class Reader:
    def __init__(self, name, program, profile, package):
        self.name = name
        self.program = program
        self.profile = profile
        self.package = package


READERS = {
    r.name: r
    for r in [
        Reader("python", None, "python", "python3"),
        Reader("mutt", "mutt", "mutt", "mutt"),
        Reader("neomutt", "neomutt", "neomutt", "neomutt"),
        Reader("dovecot", "/usr/lib/dovecot/imap", "dovecot", "dovecot-imapd"),
        Reader("s-nail", "s-nail", None, "s-nail"),
        Reader("s-nail-rfc4155", "s-nail", "rfc4155", "s-nail"),
        Reader("formail", "formail", "formail", "procmail"),
        Reader("mailutils", "messages", "mailutils", "mailutils"),
        Reader("thunderbird", "thunderbird", "thunderbird", "thunderbird"),
    ]
}


def install():
    """Installs the readers' packages with the project's script; Debian's policy-rc.d hook keeps
    dovecot from being started as a service (one is added for the install where there is none)."""
    hook = "/usr/sbin/policy-rc.d"
    added = False
    if os.geteuid() == 0 and not os.path.exists(hook):
        with open(hook, "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(hook, 0o755)
        added = True
    try:
        subprocess.run(["bash", os.path.join(ROOT, "scripts/install-packages.sh")] + PACKAGES,
                       check=True)
    finally:
        if added:
            os.remove(hook)


def available():
    return [n for n, r in READERS.items() if r.program is None or shutil.which(r.program)]


def version(name):
    """The Debian version of the package that holds the reader."""
    package = READERS[name].package
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                         capture_output=True, text=True)
    return out.stdout or "?"


def show(count):
    return "refused" if count == REFUSED else str(count)


# A profile block of a --check report, and the outcomes its file lines name.
_BLOCK = re.compile(r"^check: ((?:[a-z0-9]+ \([^)]*\)(?:, )?)+)(?: \[not judged\])?: (.*)$")
_KIND = {"dropped": "dropped", "merged into the message before": "merged", "split here": "split"}


def prediction(report):
    """{profile: (count or REFUSED, {file: outcome})} from a --check=all report; a file that comes
    out as one message of its own has no outcome."""
    result = {}
    current = []
    for line in report.splitlines():
        block = _BLOCK.match(line)
        if block:
            current = re.findall(r"(?:^|, )([a-z0-9]+) \(", block.group(1))
            rest = block.group(2)
            if rest.startswith("MAIL LOST: the mailbox will not open"):
                count = REFUSED
            elif rest.startswith("MAIL LOST: the mailbox shows no message"):
                count = 0
            else:
                count = int(re.match(r"(\d+) messages?", rest).group(1))
            for key in current:
                result[key] = (count, {})
            continue
        found = re.match(r"^  (\S+\.msg)(?:: line \d+ .* \(([^()]*)\))?$", line)
        if found and current:
            outcome = _KIND[found.group(2)] if found.group(2) else "no text"
            for key in current:
                result[key][1][found.group(1)] = outcome
        elif line.startswith("check: ") and not line.startswith("check:   "):
            current = []
    return result


def may_not_end(report):
    """The profiles whose block in a --check report says their program may never end on the
    mailbox (what it does there depends on more than the mailbox: s-nail's locale)."""
    found, current = set(), []
    for line in report.splitlines():
        block = _BLOCK.match(line)
        if block:
            current = re.findall(r"(?:^|, )([a-z0-9]+) \(", block.group(1))
        elif line.startswith("check:   cannot tell whether it ends"):
            found.update(current)
    return found


_KIND_COUNT = re.compile(r"^check:   (MAIL LOST: texts before the first message, not shown at all|"
                         r"merged into the message before|split into more than one message|"
                         r"no text in the mailbox, no message at all): (\d+) files?$")
_KIND_OF = {"MAIL LOST: texts before the first message, not shown at all": "dropped",
            "merged into the message before": "merged",
            "split into more than one message": "split",
            "no text in the mailbox, no message at all": "no text"}


def outcome_counts(report):
    """{profile: {outcome: number of files}} from a --check=all report, which lists ten files of
    each outcome at most but counts them all."""
    result, current = {}, []
    for line in report.splitlines():
        block = _BLOCK.match(line)
        if block:
            current = re.findall(r"(?:^|, )([a-z0-9]+) \(", block.group(1))
            for key in current:
                result[key] = {}
            continue
        found = _KIND_COUNT.match(line)
        if found:
            for key in current:
                result[key][_KIND_OF[found.group(1)]] = int(found.group(2))
        elif line.startswith("check: ") and not line.startswith("check:   "):
            current = []
    return result


def cut_short_files(report):
    """(count, listed names) of the report's files whose text a Ctrl-Z cut short."""
    block = re.search(r"^check: MAIL LOST: text ends at a Ctrl-Z before its boundary line, "
                      r"the rest not in the mailbox: (\d+) files?\n((?:  .*\n)*)", report, re.M)
    if not block:
        return 0, set()
    return int(block.group(1)), set(re.findall(r"^  (\S+\.msg)$", block.group(2), re.M))


def check(cli, folder, box, *options):
    """Exports `folder` to `box` with `cli --check=all`; returns (prediction(report), report).
    The mailbox is made readable by all (Dovecot reads it as user nobody)."""
    done = subprocess.run([cli, "--quiet", "--check=all", *options, folder, box],
                          capture_output=True, text=True, errors="replace")
    if done.returncode not in (0, 3):
        raise ReaderError(f"msg2mbx-cli exit {done.returncode}: {done.stderr}")
    os.chmod(box, 0o644)
    return prediction(done.stdout), done.stdout


def count(name, path):
    with tempfile.TemporaryDirectory(prefix="msg2mbx-reader-") as home:
        os.chmod(home, 0o755)
        return _COUNTERS[name](os.path.abspath(path), home)


def env(home, **extra):
    """The environment a reader runs in: its own HOME, nothing of the caller's."""
    variables = {"HOME": home, "PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL": "C.UTF-8",
           "TERM": "vt100", "MAILRC": "/dev/null", "USER": pwd.getpwuid(os.geteuid()).pw_name}
    variables.update(extra)
    return variables


def _python(path, home):
    box = mailbox.mbox(path, create=False)
    try:
        return len(box)
    finally:
        box.close()


def run(argv, variables, stdin=b""):
    """Runs a program to its end within TIMEOUT; returns the CompletedProcess."""
    try:
        done = subprocess.run(argv, input=stdin, env=variables, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise ReaderError(f"{argv[0]} did not end within {TIMEOUT} s")
    return done


def in_pty(argv, variables):
    """Runs a full-screen program on a pseudo-terminal and returns all it wrote."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execve(shutil.which(argv[0]), argv, variables)
        finally:
            os._exit(127)
    out = b""
    end = time.monotonic() + TIMEOUT
    try:
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:  # EIO: the program has ended and closed the terminal
                break
            if not data:
                break
            out += data
        else:
            raise ReaderError(f"{argv[0]} did not end within {TIMEOUT} s")
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(fd)
    return out


def _mutt(program):
    def counter(path, home):
        os.mkdir(os.path.join(home, "Mail"))
        out = in_pty([program, "-n", "-F", "/dev/null", "-R", "-f", path,
                       "-e", "set status_format='MSGCOUNT=%m=END'", "-e", "push <quit>"],
                      env(home))
        found = re.findall(rb"MSGCOUNT=(\d*)=END", out)
        if found:
            return int(found[-1] or 0)
        if b"is not a mailbox" in out or b"Unable to open mailbox" in out:
            return REFUSED
        raise ReaderError(f"{program}: no count in its output: {out[-300:]!r}")
    return counter


def _dovecot_config(path, home):
    """Dovecot's configuration for reading the mailbox `path` read-only, its index in memory."""
    folder = os.path.join(home, "mail")
    os.mkdir(folder)
    config = os.path.join(home, "dovecot.conf")
    uid = 65534 if os.geteuid() == 0 else os.geteuid()
    gid = 65534 if os.geteuid() == 0 else os.getegid()
    if uid == 65534:
        os.chown(folder, uid, gid)
    with open(config, "w") as f:
        f.write(f"log_path = /dev/stderr\ninfo_log_path = /dev/null\n"
                f"mail_uid = {uid}\nmail_gid = {gid}\n"
                f"mail_location = mbox:{folder}:INBOX={path}:INDEX=MEMORY\n")
    return config


def _dovecot(path, home):
    config = _dovecot_config(path, home)
    done = run([READERS["dovecot"].program, "-c", config], env(home),
                b"a EXAMINE INBOX\r\nb LOGOUT\r\n")
    out = done.stdout
    found = re.search(rb"^\* (\d+) EXISTS\r?$", out, re.M)
    if found and re.search(rb"^a OK", out, re.M):
        return int(found.group(1))
    # "Mailbox isn't a valid mbox file", or an internal error that leaves it unopened all the same.
    if re.search(rb"^a NO ", out, re.M):
        return REFUSED
    raise ReaderError(f"dovecot: {out!r} {done.stderr!r}")


def dovecot_fetch(path, home):
    """Each message's text as Dovecot's imap gives it (BODY[]), or None where it will not open
    the mailbox. LOGOUT is sent only once the FETCH has ended, so that no answer is cut short."""
    config = _dovecot_config(path, home)
    proc = subprocess.Popen([READERS["dovecot"].program, "-c", config], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env(home))
    timer = threading.Timer(TIMEOUT, proc.kill)
    timer.start()
    try:
        proc.stdin.write(b"a EXAMINE INBOX\r\n")
        proc.stdin.flush()
        messages, refused, exists = [], False, None
        fetching = False
        while True:
            line = proc.stdout.readline()
            if not line:
                raise ReaderError("dovecot: its output ended before the FETCH did")
            literal = re.search(rb"\{(\d+)\}\r\n$", line)
            if literal and line.startswith(b"* ") and b" FETCH " in line:
                messages.append(proc.stdout.read(int(literal.group(1))))
                continue
            found = re.match(rb"^\* (\d+) EXISTS", line)
            if found:
                exists = int(found.group(1))
            if line.startswith(b"a NO "):
                refused = True
                break
            if line.startswith(b"a OK"):
                if not exists:
                    break
                proc.stdin.write(b"b FETCH 1:* (BODY.PEEK[])\r\n")
                proc.stdin.flush()
                fetching = True
            elif fetching and line.startswith(b"b "):
                if not line.startswith(b"b OK"):
                    raise ReaderError(f"dovecot: {line!r}")
                break
        proc.stdin.write(b"c LOGOUT\r\n")
        proc.stdin.close()
        proc.stdout.read()
        proc.wait()
    finally:
        timer.cancel()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return None if refused else messages


def dovecot_messages(path):
    """[(offset, size)] of the messages Dovecot shows (message_offsets), or None where it will
    not open the mailbox."""
    with tempfile.TemporaryDirectory(prefix="msg2mbx-reader-") as home:
        os.chmod(home, 0o755)
        texts = dovecot_fetch(os.path.abspath(path), home)
    if texts is None:
        return None
    with open(path, "rb") as box:
        return message_offsets(box.read(), texts, "dovecot")


def message_offsets(data, texts, name):
    """[(offset, size)] of messages whose texts, after their "From " lines, a program gave: each
    begins at the first "From " line, after the text of the one before, after which its own text
    comes in the mailbox, and ends where the next begins. Line ends are compared as LF (Dovecot
    gives CR LF) and NUL bytes as 0x80 (Dovecot's)."""
    def plain(text):
        return text.replace(b"\r\n", b"\n").replace(b"\0", b"\x80")
    starts, at = [], 0
    for index, text in enumerate(texts):
        want = plain(text)
        while True:
            start = data.find(b"From ", at)
            if start < 0:
                raise ReaderError(f"{name}: message {index + 1} not found in the mailbox")
            at = start + 1
            if start > 0 and data[start - 1:start] != b"\n":
                continue
            body = data.find(b"\n", start) + 1
            if body > 0 and plain(data[body:body + len(text)]).startswith(want):
                break
        starts.append(start)
        # The next message begins after this one's text.
        at, taken = body, 0
        while taken < len(want):
            at += 2 if data.startswith(b"\r\n", at) and want[taken:taken + 1] == b"\n" else 1
            taken += 1
    ends = starts[1:] + [len(data)]
    return [(start, end - start) for start, end in zip(starts, ends)]


def _snail(rfc4155):
    def counter(path, home):
        argv = ["s-nail", "-:/", "-N", "-R", "-H", "-S", "ttycharset=utf-8"]
        if rfc4155:
            argv += ["-S", "mbox-rfc4155"]
        done = run(argv + ["-f", path], env(home))
        if done.returncode != 0:
            if done.returncode == 1 and not done.stdout.strip() and not done.stderr.strip():
                return 0  # -H on a mailbox without a message
            raise ReaderError(f"s-nail: exit {done.returncode}: {done.stderr!r}")
        return len([l for l in done.stdout.splitlines() if l.strip()])
    return counter


def _formail(path, home):
    with open(path, "rb") as box:
        data = box.read()
    done = run(["formail", "-s", "sh", "-c", "cat >/dev/null; echo x"], env(home), data)
    if done.returncode != 0:
        raise ReaderError(f"formail: exit {done.returncode}: {done.stderr!r}")
    return done.stdout.count(b"x\n")


_FORMAIL_END = b"\x01msg2mbx-end-of-message\x01"


def formail_messages(path):
    """[(offset, size)] of the messages formail -s makes of the mailbox. Each message is passed on
    as it is in the mailbox (-b: no ">" added), but for a "From " line formail makes for a first
    message without one and an LF it adds after a header or a message not ended by an LF alone;
    the offsets are found by taking those out again."""
    with open(path, "rb") as box:
        data = box.read()
    done = run(["formail", "-b", "-s", "sh", "-c", "cat; printf '%s'" % _FORMAIL_END.decode()],
               env(tempfile.gettempdir()), data)
    if done.returncode != 0:
        raise ReaderError(f"formail: exit {done.returncode}: {done.stderr!r}")
    texts = done.stdout.split(_FORMAIL_END)[:-1]
    at = len(data) - len(data.lstrip(b"\n"))  # formail skips LFs at the start
    starts = []
    for index, text in enumerate(texts):
        if index == 0 and not data.startswith(b"From ", at):
            text = text[text.find(b"\n") + 1:]
        starts.append(at)
        if index + 1 == len(texts):
            break
        following = texts[index + 1]
        first_line = following[:following.find(b"\n") + 1]
        for added in range(0, 3):
            end = at + len(text) - added
            if data[end - 1:end] == b"\n" and data.startswith(first_line, end):
                at = end
                break
        else:
            raise ReaderError(f"formail: message {index + 2} not found in the mailbox")
    ends = starts[1:] + [len(data)]
    return [(start, end - start) for start, end in zip(starts, ends)]


def formail_reads_freed_memory(path):
    """Whether formail -s, on this mailbox, reads memory it has freed (valgrind says so): where a
    "From " line ends a header directly, formail 3.22 checks a stale pointer for the postmark, so
    that what it does there does not follow from the mailbox."""
    if not shutil.which("valgrind"):
        return False
    with open(path, "rb") as box:
        data = box.read()
    done = run(["valgrind", "-q", "--error-exitcode=99", "formail", "-s", "sh", "-c",
                "cat >/dev/null"], env(tempfile.gettempdir()), data)
    return done.returncode == 99 and b"free'd" in done.stderr


def _mailutils(path, home):
    done = run(["messages", "mbox://" + path], env(home))
    found = re.search(rb"Number of messages in .*: (\d+)", done.stdout)
    if found:
        return int(found.group(1))
    if b"could not create mailbox" in done.stderr or b"could not open" in done.stderr:
        return REFUSED
    raise ReaderError(f"messages: exit {done.returncode}: {done.stdout!r} {done.stderr!r}")


_thunderbird_process = None


def thunderbird():
    """The one Thunderbird process of this Python process (thunderbird.Thunderbird)."""
    global _thunderbird_process
    if _thunderbird_process is None:
        import thunderbird as driver
        _thunderbird_process = driver.Thunderbird()
        atexit.register(_thunderbird_process.close)
    return _thunderbird_process


def offsets(path):
    """Where each message that Thunderbird shows begins in the mailbox, in bytes."""
    return thunderbird().read(path).offsets


def _thunderbird(path, home):
    return thunderbird().read(path).count


_COUNTERS = {
    "python": _python,
    "mutt": _mutt("mutt"),
    "neomutt": _mutt("neomutt"),
    "dovecot": _dovecot,
    "s-nail": _snail(False),
    "s-nail-rfc4155": _snail(True),
    "formail": _formail,
    "mailutils": _mailutils,
    "thunderbird": _thunderbird,
}
