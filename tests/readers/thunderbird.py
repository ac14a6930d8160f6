"""Thunderbird, run headless, reading an mbox file as a folder of its Local Folders.

    import thunderbird
    with thunderbird.Thunderbird() as tb:          # one fresh profile, Thunderbird started once
        found = tb.read("/tmp/x.mbx")              # a Folder
        found.count, found.offsets, found.sizes    # messages shown, where each begins, its size
        found.status                               # 0, or the code the parse ended with

Thunderbird (Debian's package) is started with `--headless --marionette` on a fresh profile in a
temporary folder: Local Folders is its only account, networking is shut off (no DNS, every proxy
a closed loopback port, offline from the start, no updates, telemetry or start page), and
Marionette listens on a loopback port Thunderbird picks itself (it writes it into the profile).
The driver speaks Marionette's protocol directly (length-prefixed JSON over TCP) and runs a
chrome-context script: read() copies the mailbox into Local Folders under a new name, has
Thunderbird parse it (getDatabaseWithReparse, as when the folder is first opened) and returns
the headers' count, offsets and sizes. The mailbox given is never changed.

run as a script: python3 thunderbird.py MAILBOX... prints each one's count and offsets.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PROGRAM = "thunderbird"
PACKAGE = "thunderbird"
START_TIMEOUT = 90
READ_TIMEOUT = 300

# What keeps a fresh profile quiet and off the network.
PREFS = {
    "marionette.port": 0,
    "mail.account.account1.server": "server1",
    "mail.accountmanager.accounts": "account1",
    "mail.accountmanager.localfoldersserver": "server1",
    "mail.server.server1.directory-rel": "[ProfD]Mail/Local Folders",
    "mail.server.server1.hostname": "Local Folders",
    "mail.server.server1.name": "Local Folders",
    "mail.server.server1.type": "none",
    "mail.server.server1.userName": "nobody",
    "offline.startup_state": 2,
    "network.dns.disabled": True,
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.socks": "127.0.0.1",
    "network.proxy.socks_port": 9,
    "network.proxy.socks_remote_dns": True,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "app.update.enabled": False,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "mail.shell.checkDefaultClient": False,
    "mailnews.start_page.enabled": False,
    "mail.provider.enabled": False,
    "mail.startup.enabledMailCheckOnce": True,
    "mail.rights.override": True,
    "mail.spam.manualMark": False,
    "mailnews.database.global.indexer.enabled": False,
    "browser.dom.window.dump.enabled": False,
}

# Runs in Thunderbird's chrome context: arguments are the folder's name and the callback.
PARSE_SCRIPT = r"""
const [name, resolve] = arguments;
const { MailServices } = ChromeUtils.importESModule("resource:///modules/MailServices.sys.mjs");
const root = MailServices.accounts.localFoldersServer.rootFolder;
const finish = (status) => {
  try {
    const folder = root.getChildNamed(name);
    const offsets = [];
    const sizes = [];
    for (const hdr of folder.msgDatabase.enumerateMessages()) {
      offsets.push(Number(hdr.storeToken));
      sizes.push(hdr.messageSize);
    }
    folder.msgDatabase = null;
    resolve({ status, offsets, sizes });
  } catch (e) {
    resolve({ error: String(e) });
  }
};
try {
  // A file that appeared after start: made a folder of the root's.
  const folder = root.getChildNamed(name) || root.addSubfolder(name);
  const local = folder.QueryInterface(Ci.nsIMsgLocalMailFolder);
  const listener = {
    QueryInterface: ChromeUtils.generateQI(["nsIUrlListener"]),
    OnStartRunningUrl() {},
    OnStopRunningUrl(url, status) { finish(status); },
  };
  try {
    local.getDatabaseWithReparse(listener, null);
    finish(0);  // a database that was already there
  } catch (e) {
    if (e.result != Cr.NS_ERROR_NOT_INITIALIZED) throw e;  // parsing: the listener is called
  }
} catch (e) {
  resolve({ error: String(e) });
}
"""


# Kills a process group once its standard input ends: when the process that holds the pipe's
# other end ends, however it ends (a test killed at its time-out runs no clean-up of its own).
WATCHDOG = """import os, signal, sys
sys.stdin.buffer.read()
try:
    os.killpg(int(sys.argv[1]), signal.SIGKILL)
except ProcessLookupError:
    pass
"""


class ThunderbirdError(Exception):
    pass


class Folder:
    def __init__(self, offsets, sizes, status=0):
        spans = sorted(zip(offsets, sizes))
        self.offsets = [offset for offset, _ in spans]
        self.sizes = [size for _, size in spans]  # each message's bytes in the mailbox
        self.count = len(offsets)
        self.status = status  # the parse's result code: 0, or why it stopped

    def __repr__(self):
        return f"Folder({self.count} messages at {self.offsets[:10]}...)"


def available():
    return shutil.which(PROGRAM) is not None


def version():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE], capture_output=True,
                         text=True)
    return out.stdout or "?"


class Marionette:
    """The client side of Marionette's protocol: each packet is `LENGTH:JSON`; a command is
    [0, id, name, parameters], its answer [1, id, error, result]."""

    def __init__(self, port, timeout):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""
        self.next_id = 0
        hello = self.receive()
        if hello.get("marionetteProtocol") != 3:
            raise ThunderbirdError(f"Marionette spoke {hello!r}")

    def receive(self):
        while b":" not in self.buffer:
            self.fill()
        length, _, rest = self.buffer.partition(b":")
        size = int(length)
        self.buffer = rest
        while len(self.buffer) < size:
            self.fill()
        packet, self.buffer = self.buffer[:size], self.buffer[size:]
        return json.loads(packet)

    def fill(self):
        data = self.sock.recv(1 << 20)
        if not data:
            raise ThunderbirdError("Marionette closed the connection")
        self.buffer += data

    def send(self, name, parameters=None):
        self.next_id += 1
        packet = json.dumps([0, self.next_id, name, parameters or {}]).encode()
        self.sock.sendall(str(len(packet)).encode() + b":" + packet)
        while True:
            answer = self.receive()
            if isinstance(answer, list) and answer[0] == 1 and answer[1] == self.next_id:
                break
        if answer[2]:
            raise ThunderbirdError(f"{name}: {answer[2]}")
        return answer[3]

    def close(self):
        self.sock.close()


class Thunderbird:
    """One Thunderbird process on a fresh profile; read() may be called many times."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="msg2mbx-thunderbird-")
        self.profile = os.path.join(self.work, "profile")
        self.folders = os.path.join(self.profile, "Mail", "Local Folders")
        os.makedirs(self.folders)
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in PREFS.items():
                f.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        self.log = open(os.path.join(self.work, "thunderbird.log"), "wb")
        variables = {"HOME": self.work, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
                     "MOZ_HEADLESS": "1", "MOZ_CRASHREPORTER_DISABLE": "1",
                     "TMPDIR": self.work}
        self.process = subprocess.Popen(
            [PROGRAM, "--headless", "--marionette", "--remote-allow-system-access", "--no-remote", "--profile", self.profile],
            env=variables, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.watchdog = subprocess.Popen([sys.executable, "-c", WATCHDOG, str(self.process.pid)],
                                         stdin=subprocess.PIPE, start_new_session=True)
        self.reads = 0
        self.client = None
        try:
            self.client = Marionette(self.wait_for_port(), READ_TIMEOUT)
            self.client.send("WebDriver:NewSession", {"capabilities": {}})
            self.client.send("Marionette:SetContext", {"value": "chrome"})
        except BaseException:
            self.close()
            raise

    def wait_for_port(self):
        path = os.path.join(self.profile, "MarionetteActivePort")
        end = time.monotonic() + START_TIMEOUT
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise ThunderbirdError(f"thunderbird ended with {self.process.returncode}: "
                                       f"{self.log_tail()}")
            try:
                with open(path) as f:
                    port = int(f.read().strip() or 0)
                if port:
                    return port
            except (OSError, ValueError):
                pass
            time.sleep(0.2)
        raise ThunderbirdError(f"no Marionette port within {START_TIMEOUT} s: {self.log_tail()}")

    def log_tail(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read()[-500:].decode(errors="replace")

    def read(self, path):
        """Thunderbird's messages of the mbox file `path`: a Folder with their offsets."""
        self.reads += 1
        name = f"box{self.reads}"
        shutil.copyfile(path, os.path.join(self.folders, name))
        try:
            found = self.client.send("WebDriver:ExecuteAsyncScript",
                                     {"script": PARSE_SCRIPT, "args": [name],
                                      "scriptTimeout": READ_TIMEOUT * 1000})
        finally:
            os.remove(os.path.join(self.folders, name))
        value = found.get("value", found) if isinstance(found, dict) else found
        if value.get("error"):
            raise ThunderbirdError(f"parsing {path}: {value['error']}")
        return Folder(value["offsets"], value["sizes"], value["status"])

    def close(self):
        if self.client:
            try:
                self.client.send("Marionette:Quit", {"flags": ["eForceQuit"]})
            except (ThunderbirdError, OSError):
                pass
            self.client.close()
            self.client = None
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            pass
        # Its helper processes too: the whole process group it leads.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.watchdog.stdin.close()
        self.watchdog.wait()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    with Thunderbird() as tb:
        for mailbox in sys.argv[1:]:
            found = tb.read(mailbox)
            print(f"{mailbox}: {found.count} messages at {found.offsets[:20]}, status {found.status:#x}")
