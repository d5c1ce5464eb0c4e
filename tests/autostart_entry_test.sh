#!/bin/sh
# The autostart entries of quento-sig's follower, the plain one and the
# example of a rotation's, pass desktop-file-validate without a word, and
# start the built program.
# Usage: autostart_entry_test.sh ENTRY..., each ENTRY as installed but
# running the built quento-sig.  Exit 77: desktop-file-validate is missing.
set -eu

if ! command -v desktop-file-validate >/dev/null; then
  echo "SKIP: desktop-file-validate is not installed (Debian package desktop-file-utils)"
  exit 77
fi

# Errors fail the check; warnings and hints only print, so any output fails
# the test as well.
for entry in "$@"; do
  status=0
  output=$(desktop-file-validate "$entry" 2>&1) || status=$?
  if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    echo "FAIL: desktop-file-validate $entry exited with $status:"
    echo "$output"
    exit 1
  fi
  program=$(sed -n 's/^Exec="\([^"]*\)" --follow\( --rotation=[A-Za-z0-9_-]*\)\{0,1\}$/\1/p' \
    "$entry")
  if [ ! -x "$program" ]; then
    echo "FAIL: Exec= does not start an executable quento-sig --follow: $(grep '^Exec=' "$entry")"
    exit 1
  fi
  echo "PASS: $entry"
done
