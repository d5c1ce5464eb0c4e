#!/bin/sh
# The systemd user units of quento-sig's follower, the plain one and the
# template of a rotation, pass systemd-analyze verify without a word: every
# line parses, the program they start exists and their Documentation=
# manual page is found.  The template is verified as the instance that
# systemd-analyze makes of it.
# Usage: systemd_unit_test.sh MANPAGE.GZ UNIT..., each UNIT as installed but
# running the built quento-sig.  Exit 77: systemd-analyze or man is missing.
set -eu
page=$1
shift

for tool in systemd-analyze man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages systemd, man-db)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime" "$work/man/man1"
chmod 700 "$work/runtime"
cp "$page" "$work/man/man1/"

# --user needs no user manager, only a runtime directory for the user
# manager's unit paths.  The home of its own keeps the user's drop-ins
# (~/.config/systemd/user/quento-sig.service.d/) out of the check.  Unknown
# keys and values that do not parse are only warned about, so any output
# fails the test as well.
for unit in "$@"; do
  status=0
  output=$(env -u XDG_CONFIG_HOME -u XDG_CONFIG_DIRS -u XDG_DATA_HOME -u XDG_DATA_DIRS \
    HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" MANPATH="$work/man" \
    systemd-analyze verify --user "$unit" 2>&1) || status=$?
  if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    echo "FAIL: systemd-analyze verify --user $unit exited with $status:"
    echo "$output"
    exit 1
  fi
  echo "PASS: $unit"
done
# The template's instance names the rotation, as systemd escapes it.
grep -qx 'ExecStart=.*/quento-sig --follow --rotation=%i' "$@" ||
  { echo "FAIL: no unit runs quento-sig --follow --rotation=%i"; exit 1; }
