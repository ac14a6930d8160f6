#!/usr/bin/env bash
# Installs the mail readers (and Python) when missing, then runs mboxrd_roundtrip.py with the
# given msg2mbx-cli: usage: mboxrd_roundtrip.sh MSG2MBX_CLI
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$(dirname "$here")")"

if [ "$(id -u)" = 0 ]; then
  # Debian's policy-rc.d hook keeps the dovecot service from being started while it is installed.
  hook=/usr/sbin/policy-rc.d
  added=0
  if [ ! -e "$hook" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$hook"
    chmod 755 "$hook"
    added=1
  fi
  status=0
  bash "$root/scripts/install-packages.sh" python3 mutt neomutt dovecot-imapd s-nail procmail ||
    status=$?
  [ "$added" = 1 ] && rm -f "$hook"
  [ "$status" = 0 ] || exit "$status"
fi
exec /usr/bin/python3 "$here/mboxrd_roundtrip.py" --cli "$1"
