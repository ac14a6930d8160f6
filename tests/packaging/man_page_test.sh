#!/usr/bin/env bash
# The man page of msg2mbx-cli says what --help says: the same options, exit statuses and version,
# and man finds nothing to warn about in either page.
# Usage: man_page_test.sh MSG2MBX_CLI MAN_FOLDER
set -euo pipefail
cli=$1
pages=$2
failed=0

for page in "$pages"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings" >&2
    failed=1
  fi
done

# Each page's header names the version --version prints ("msg2mbx-cli 0.1.0" -> "msg2mbx 0.1.0").
version=$("$cli" --version | head -n 1 | awk '{print $NF}')
for page in "$pages"/*.1; do
  if ! head -n 1 "$page" | grep -qF "\"msg2mbx $version\""; then
    echo "$page: its header does not name msg2mbx $version: $(head -n 1 "$page")" >&2
    failed=1
  fi
done

help_options=$("$cli" --help | grep -o -- '--[a-z][a-z-]*=\?' | sort -u)
page_text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pages/msg2mbx-cli.1" 2>/dev/null | col -b)
page_options=$(grep -o -- '--[a-z][a-z-]*=\?' <<<"$page_text" | sort -u)
if [ "$help_options" != "$page_options" ]; then
  echo "options in --help and in the man page differ:" >&2
  diff <(echo "$help_options") <(echo "$page_options") >&2 || true
  failed=1
fi
# The exit statuses --help names are the man page's.
help_statuses=$("$cli" --help | sed -n '/^Exit status/,$p' | grep -o '\b[0-9]\b' | sort -u)
page_statuses=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$page_text" | grep -o '^ *[0-9]\b' | tr -d ' ' |
  sort -u)
if [ "$help_statuses" != "$page_statuses" ]; then
  echo "exit statuses in --help ($help_statuses) and in the man page ($page_statuses) differ" >&2
  failed=1
fi
exit $failed
