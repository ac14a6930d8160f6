#!/usr/bin/env bash
# The bash completion of msg2mbx-cli: every option that --help lists (and no other), a folder for
# FOLDER, a file or folder for MAILBOX, nothing after both.
# Usage: completion_test.sh MSG2MBX_CLI COMPLETION_FILE
set -euo pipefail
cli=$(realpath "$1")
completion=$(realpath "$2")
# shellcheck disable=SC1090
source "$completion"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/msg2mbx-completion-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/store" "$scratch/stack"
touch "$scratch/store.mbx" "$scratch/summer.mbx"
cd "$scratch"

failed=0
# Completes the command line "$@" (the last word is the one being typed).
expect() {
  local want=$1
  shift
  COMP_WORDS=(msg2mbx-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _msg2mbx_cli
  local got
  got=""
  [ ${#COMPREPLY[@]} -eq 0 ] || got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "completing '$*': got '$got', expected '$want'" >&2
    failed=1
  fi
}

help_options=$("$cli" --help | grep -o -- '--[a-z][a-z-]*=\?' | sort -u | tr '\n' ' ')
expect "-- $help_options" --
expect "$(printf '%s\n' $help_options | grep -- '--q' | tr '\n' ' ')" --q
expect "stack store " st
expect "stack store " --quiet st
# A mailbox is a file, perhaps in a folder of its own.
expect "stack store store.mbx summer.mbx " store s
expect "summer.mbx " -- store su
expect "" store store.mbx ""

# --check=: the profiles --help names, and "all"; after a comma the next profile. Bash splits the
# word at "=", as COMP_WORDBREAKS says: both forms of the words.
profiles=$("$cli" --help | tr '\n' ' ' | sed 's/.*the default is//; s/(reported.*//' |
  grep -o '[a-z][a-z0-9]*' | grep -v -x -e the -e others -e are | sort | tr '\n' ' ')
profiles="all $profiles"
expect "$(printf -- '--check=%s\n' $profiles | tr '\n' ' ')" --check=
expect "--check=mutt " --check=mu
expect "--check=mailutils " --check=ma
expect "--check=mutt,dovecot " --check=mutt,do
expect "$(printf '=%s\n' $profiles | tr '\n' ' ')" --check =
expect "mutt " --check = mu
expect "mutt,neomutt " --check = mutt,ne
expect "stack store " --check = all st
expect "stack store " --check=all st
expect "stack store store.mbx summer.mbx " --check = mutt store s

# In an interactive bash, as a user types it: Tab twice after "--check=m" lists the profiles that
# begin so, Tab after "--check=mutt,ne" completes the second.
interactive=$(
  SCRATCH=$scratch COMPLETION=$completion python3 - <<'PYTHON'
import os, pty, select, time
pid, fd = pty.fork()
if pid == 0:
    os.chdir(os.environ["SCRATCH"])
    os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"],
               dict(os.environ, PS1="$ ", TERM="dumb", INPUTRC="/dev/null"))
def send(text, wait=1.0):
    os.write(fd, text.encode())
    seen = b""
    end = time.time() + wait
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
    return seen.decode(errors="replace")
send(f"source '{os.environ['COMPLETION']}'\n")
print(repr(send("msg2mbx-cli --check=m\t\t")))
send("\x15")  # the line killed
print(repr(send("msg2mbx-cli --check=mutt,ne\t")))
send("\x15exit\n")
PYTHON
)
for want in "mailutils  mutt" "--check=mutt,neomutt "; do
  if [[ $interactive != *"$want"* ]]; then
    echo "interactive bash: '$want' not shown in: $interactive" >&2
    failed=1
  fi
done
exit $failed
