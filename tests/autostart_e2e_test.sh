#!/bin/sh
# A desktop session's autostart runner starts the follower from the
# autostart entry, with the session's environment: the follower writes the
# file of XDG_STATE_HOME, rotates it after a read, and is stopped by the
# process id in its lock file.
# Usage: autostart_e2e_test.sh ENTRY TAGLINES, ENTRY as installed but
# running the built quento-sig.  Exit 77: dex (Debian package dex) is
# missing.  Its files are in a temporary directory, which must lie on a file
# system with user extended attributes (TMPDIR, else /tmp).
set -u

fail() {
  printf 'autostart_e2e: FAIL: %s\n' "$*" >&2
  exit 1
}

[ $# -eq 2 ] || { printf 'usage: %s ENTRY TAGLINES\n' "$0" >&2; exit 2; }
entry=$1
taglines=$2
if ! command -v dex >/dev/null 2>&1; then
  echo "SKIP: dex is not installed (Debian package dex)"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/autostart_e2e.XXXXXX") || fail "cannot make a temporary directory"
pid=
# A follower left running by a failure is stopped too.
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM
mkdir -p "$tmp/config/autostart" "$tmp/system" "$tmp/home" || fail "cannot populate $tmp"
cp "$entry" "$tmp/config/autostart/quento-sig.desktop" || fail "cannot copy $entry"
cp "$taglines" "$tmp/taglines" || fail "cannot copy $taglines"
sig=$tmp/state/quento/signature.txt
lock=$tmp/state/quento/.signature.txt.follow

# Waits up to 10 s for the shell condition $1.
await() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || return 1
    sleep 0.05
  done
}

# Only the entry's directory: XDG_CONFIG_DIRS names an empty one, so that
# the machine's own autostart entries start nothing.  The follower inherits
# dex's standard error.
env -i PATH="$PATH" HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CONFIG_DIRS="$tmp/system" \
  XDG_STATE_HOME="$tmp/state" QUENTO_TAGLINES="$tmp/taglines" \
  dex -a >"$tmp/dex.log" 2>&1 || fail "dex -a exited with $?: $(cat "$tmp/dex.log")"
await '[ -s "$lock" ] && [ -s "$sig" ]' || fail "no follower wrote $sig: $(cat "$tmp/dex.log")"
pid=$(awk '{ print $1; exit }' "$lock")
case $pid in '' | *[!0-9]*) fail "the lock file holds no process id: $pid" ;; esac
grep -q quento-sig "/proc/$pid/cmdline" 2>/dev/null || fail "process $pid is no quento-sig"
# Each signature is a new file renamed onto the name: the inode tells, where
# another read would postpone the rotation.
inode=$(stat -c %i "$sig")
cat "$sig" | grep -q 'A clean desk' || fail "the first signature is not the sample's first tagline"
await '[ "$(stat -c %i "$sig")" != "$inode" ]' ||
  fail "a read of $sig was not followed by the next signature"
grep -q 'Backups are for people' "$sig" ||
  fail "the second signature is not the sample's second tagline: $(cat "$sig")"
kill "$pid" || fail "cannot stop process $pid"
# Gone, or a zombie where nothing reaps the orphans that dex leaves.
await '! kill -0 "$pid" 2>/dev/null || grep -q "^[0-9]* (.*) Z" "/proc/$pid/stat"' ||
  fail "process $pid did not end"
pid=
# Nothing but the follower's start line, which names the file and why.
start="quento-sig: following $sig (from \$XDG_STATE_HOME) with the taglines of $tmp/taglines;"
start="$start the next signature is written after each read"
grep -qxF "$start" "$tmp/dex.log" || fail "no start line \"$start\": $(cat "$tmp/dex.log")"
grep -v '^Executing command: ' "$tmp/dex.log" | grep -vxF "$start" | { ! grep .; } ||
  fail "the follower or dex complained (above)"
echo "PASS: dex -a started the follower of $sig"
