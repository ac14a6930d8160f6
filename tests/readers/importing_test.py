"""The steps of docs/importing.md that can be tried here, tried: a store whose texts have no
envelope line, exported with `msg2mbx-cli --mboxrd`, then

- copied into the Local Folders of a fresh Thunderbird profile, Thunderbird started headless
  (tests/readers/thunderbird.py), its message count read back;
- opened with `mutt -R -f` and `neomutt -R -f` (the default form of the same store refused);
- uploaded with the page's own upload script to a Dovecot IMAP server started for the test on
  127.0.0.1 (a port picked free, TLS with a certificate made here, one test account), and read
  back from the server: one message per file, each the file's text.

    python3 tests/readers/importing_test.py [--install] MSG2MBX_CLI

--install first installs what is missing from Debian (the readers, Thunderbird, openssl for the
test server's certificate). Ends with "N passed, N failed"; exit status 1 when any step failed.
Run as root: Dovecot's server drops to its own users.
"""

import collections
import imaplib
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import mboxrd_roundtrip  # noqa: E402
import readers  # noqa: E402
import thunderbird  # noqa: E402

# As a mail reader that keeps no envelope line leaves its files: one text has a body line that
# begins with "From " and one without a Date: line, one a boundary line and data after its text.
STORE = {
    "00000001.msg": b"From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: lunch\r\n"
                    b"Date: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\nFrom now on, noon.\r\n"
                    b">From Alice\r\n",
    "00000002.msg": b"Return-Path: <bob@example.org>\r\nFrom: Bob <bob@example.org>\r\n"
                    b"Subject: Re: lunch\r\n\r\nFine.\r\n-------Calyxon-Boundary-7\r\n"
                    b"From junk\r\n\x01\x02",
    "00000003.msg": b"From: Carol <carol@example.org>\r\nSubject: minutes\r\n"
                    b"Date: Tue, 7 Jan 2003 10:00:00 -0500\r\n\r\nline one\r\n\r\nline three\r\n",
}
PASSWORD = "import-test"
USER = "tester"

results = []


def step(name, ok, detail=""):
    results.append(ok)
    print(f"{'ok  ' if ok else 'FAIL'} {name:34} {detail}")


def upload_script():
    """The upload script exactly as docs/importing.md shows it."""
    with open(os.path.join(ROOT, "docs", "importing.md")) as f:
        page = f.read()
    found = re.search(r"```python\n(# upload\.py .*?)```", page, re.S)
    if not found:
        raise RuntimeError("docs/importing.md has no upload.py block")
    return found.group(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DovecotServer:
    """Dovecot's own server on 127.0.0.1: IMAP over TLS only, one user with a fixed password,
    mail in an mbox INBOX under a scratch folder; everything it writes stays in `work`."""

    def __init__(self, work):
        self.work = work
        os.mkdir(work, 0o755)
        for name in ("run", "state", "home"):
            os.mkdir(os.path.join(work, name))
        self.home = os.path.join(work, "home", USER)
        os.makedirs(os.path.join(self.home, "mail"))
        for folder in (self.home, os.path.join(self.home, "mail")):
            os.chown(folder, 65534, 65534)
        self.cert = os.path.join(work, "cert.pem")
        key = os.path.join(work, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.cert], check=True, capture_output=True)
        os.chmod(key, 0o600)
        self.port = free_port()
        config = os.path.join(work, "dovecot.conf")
        with open(config, "w") as f:
            f.write(f"""\
base_dir = {work}/run
state_dir = {work}/state
log_path = {work}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <{self.cert}
ssl_key = <{key}
ssl_dh = </usr/share/dovecot/dh.pem
auth_mechanisms = plain login
passdb {{
  driver = static
  args = password={PASSWORD}
}}
userdb {{
  driver = static
  args = uid=65534 gid=65534 home={work}/home/%u
}}
mail_location = mbox:~/mail:INBOX=~/mail/inbox
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {self.port}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
service imap-login {{
  chroot =
}}
""")
        self.process = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", config],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise RuntimeError(f"dovecot ended: {self.log()}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.1)
        self.close()
        raise RuntimeError(f"dovecot did not listen on {self.port}: {self.log()}")

    def log(self):
        try:
            with open(os.path.join(self.work, "dovecot.log")) as f:
                return f.read()[-800:]
        except OSError:
            return ""

    def messages(self):
        """Every message of the INBOX, as the server gives it."""
        context = ssl.create_default_context(cafile=self.cert)
        imap = imaplib.IMAP4_SSL("127.0.0.1", self.port, ssl_context=context)
        imap.login(USER, PASSWORD)
        imap.select("INBOX", readonly=True)
        typ, data = imap.fetch("1:*", "(BODY.PEEK[])")
        imap.logout()
        return [part[1] for part in data if isinstance(part, tuple)]

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def export(cli, work, form):
    folder = os.path.join(work, "store")
    if not os.path.isdir(folder):
        os.mkdir(folder)
        for name, data in STORE.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    box = os.path.join(work, "Calyxon" if form == "mboxrd" else "Calyxon.mbx")
    argv = [cli, "--quiet"] + (["--mboxrd"] if form == "mboxrd" else []) + [folder, box]
    subprocess.run(argv, check=True, capture_output=True)
    os.chmod(box, 0o644)
    return box


# Runs in Thunderbird's chrome context, after the driver's read() has parsed the folder `name`
# (a copy of the mailbox): each message as Thunderbird hands it to its message pane.
MESSAGES_SCRIPT = r"""
const [name, resolve] = arguments;
const { MailServices } = ChromeUtils.importESModule("resource:///modules/MailServices.sys.mjs");
try {
  const folder = MailServices.accounts.localFoldersServer.rootFolder.getChildNamed(name);
  const messages = [];
  for (const hdr of folder.msgDatabase.enumerateMessages()) {
    const input = Cc["@mozilla.org/scriptableinputstream;1"]
                    .createInstance(Ci.nsIScriptableInputStream);
    input.init(folder.getMsgInputStream(hdr, {}));
    let text = "";
    for (let piece; (piece = input.readBytes(Math.min(input.available(), 65536)));) text += piece;
    input.close();
    messages.push(text);
  }
  folder.msgDatabase = null;
  resolve({ messages });
} catch (e) {
  resolve({ error: String(e) });
}
"""


def try_thunderbird(box):
    if not thunderbird.available():
        step("thunderbird: Local Folders", False, "thunderbird is not installed")
        return
    with thunderbird.Thunderbird() as tb:
        found = tb.read(box)
        # The messages themselves, from a second copy that stays in Local Folders.
        shutil.copyfile(box, os.path.join(tb.folders, "Calyxon"))
        tb.client.send("WebDriver:ExecuteAsyncScript",
                       {"script": thunderbird.PARSE_SCRIPT, "args": ["Calyxon"],
                        "scriptTimeout": 60000})
        answer = tb.client.send("WebDriver:ExecuteAsyncScript",
                                {"script": MESSAGES_SCRIPT, "args": ["Calyxon"],
                                 "scriptTimeout": 60000})
    step("thunderbird: Local Folders", found.count == len(STORE),
         f"{found.count} messages for {len(STORE)} files")
    value = answer.get("value", answer)
    if value.get("error"):
        raise RuntimeError(value["error"])
    # Thunderbird takes the mboxrd form's ">" off again: each message is the file's text itself.
    got = collections.Counter(m.encode("latin-1") for m in value["messages"])
    want = collections.Counter(mboxrd_roundtrip.expected_body(d) for d in STORE.values())
    step("thunderbird: the texts, >From unquoted", got == want,
         f"{sum(got.values())} messages; not read back: {list((want - got).keys())[:1]!r}")


def try_mutt(box, plain):
    for name in ("mutt", "neomutt"):
        shown = readers.count(name, box)
        refused = readers.count(name, plain)
        step(f"{name} -R -f", shown == len(STORE) and refused == readers.REFUSED,
             f"{shown} messages for {len(STORE)} files; the default form: "
             f"{'refused' if refused == readers.REFUSED else refused}")


def try_imap_upload(box, work):
    if os.geteuid() != 0:
        step("imap upload (upload.py)", False, "needs root to start Dovecot's server")
        return
    script = os.path.join(work, "upload.py")
    with open(script, "w") as f:
        f.write(upload_script())
    server = DovecotServer(os.path.join(work, "dovecot"))
    try:
        # The certificate made here is the one the script's TLS trusts.
        done = subprocess.run(
            [sys.executable, script, f"127.0.0.1:{server.port}", USER, box],
            input=PASSWORD + "\n", capture_output=True, text=True, timeout=120,
            env=dict(os.environ, SSL_CERT_FILE=server.cert))
        if done.returncode != 0:
            step("imap upload (upload.py)", False, f"exit {done.returncode}: {done.stderr[-400:]}"
                 f" {server.log()}")
            return
        messages = [unquoted.replace(b"\r\n", b"\n") for unquoted in server.messages()]
    finally:
        server.close()
    want = collections.Counter(mboxrd_roundtrip.expected_body(d) for d in STORE.values())
    got = collections.Counter(mboxrd_roundtrip.unquote(m) for m in messages)
    step("imap upload (upload.py)", len(messages) == len(STORE) and got == want,
         f"{len(messages)} messages for {len(STORE)} files; {done.stdout.strip()}")


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["--install"]:
        arguments = arguments[1:]
        readers.install()
        subprocess.run(["bash", os.path.join(ROOT, "scripts/install-packages.sh"), "thunderbird",
                        "openssl"], check=True)
    cli = arguments[0]
    with tempfile.TemporaryDirectory(prefix="msg2mbx-importing-") as work:
        os.chmod(work, 0o755)  # Dovecot reads and writes mail as user nobody
        box = export(cli, work, "mboxrd")
        plain = export(cli, work, "default")
        for attempt in (try_thunderbird, lambda b: try_mutt(b, plain),
                        lambda b: try_imap_upload(b, work)):
            try:
                attempt(box)
            except Exception as error:  # a step that cannot run is a failed step
                import traceback
                step(getattr(attempt, "__name__", "step"), False,
                     repr(error) + " " + traceback.format_exc(limit=-2).replace("\n", " | "))
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
