#!/bin/sh
# The manual page renders without a single warning, both as groff renders it
# with every warning on and as man renders it for lintian, and it documents
# every option and the version that the program's own usage text shows.
# Usage: manpage_test.sh MANPAGE QUENTO.  Exit 77: groff or man is missing.
set -eu
page=$1
quento=$2

for tool in groff man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages groff-base, man-db)"
    exit 77
  fi
done

fail() {
  echo "FAIL: $*"
  exit 1
}

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -man -Tutf8 -ww warns:
$warnings"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings -l warns:
$warnings"

usage=$("$quento" --help | tr -d '\r')
# Each "  -X<file> : ..." line of the listing is an option entry ".BI \-X".
for letter in $(printf '%s\n' "$usage" | sed -n 's/^  -\([a-z]\)<file> : .*/\1/p'); do
  grep -q "^\.BI \\\\-$letter " "$page" || fail "option -$letter has no entry in $page"
done
grep -q '^\.BR \\-? ", " \\-\\-help$' "$page" || fail "-? and --help have no entry in $page"

version=$(printf '%s\n' "$usage" | sed -n '1s/^QUENTO V\([0-9.]*\) .*/\1/p')
grep -q "^\.TH QUENTO 1 .* \"quento $version\" " "$page" ||
  fail "the page's title line does not name version $version"
echo "PASS: $page"
