#!/usr/bin/env bash
# The bash completion of msg2mbx-cli: every option that --help lists (and no other), a folder for
# FOLDER, a file or folder for MAILBOX, nothing after both.
# Usage: completion_test.sh MSG2MBX_CLI COMPLETION_FILE
set -euo pipefail
cli=$(realpath "$1")
# shellcheck disable=SC1090
source "$2"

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
exit $failed
