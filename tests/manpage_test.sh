#!/bin/sh
# A manual page renders without a single warning, both as groff renders it
# with every warning on and as man renders it for lintian, and it documents
# every option that the program's own usage text shows, and its version.
# Usage: manpage_test.sh MANPAGE PROGRAM (quento or quento-sig).
# Exit 77: groff or man is missing.
set -eu
page=$1
program=$2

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

case $(basename "$program") in
quento)
  usage=$("$program" --help | tr -d '\r')
  # Each "  -X<file> : ..." line of the listing is an option entry ".BI \-X".
  for letter in $(printf '%s\n' "$usage" | sed -n 's/^  -\([a-z]\)<file> : .*/\1/p'); do
    grep -q "^\.BI \\\\-$letter " "$page" || fail "option -$letter has no entry in $page"
  done
  grep -q '^\.BR \\-? ", " \\-\\-help$' "$page" || fail "-? and --help have no entry in $page"
  version=$(printf '%s\n' "$usage" | sed -n '1s/^QUENTO V\([0-9.]*\) .*/\1/p')
  ;;
*)
  # Each "  -x, --long" line of the usage text is an entry ".BR \-x ", " \-\-long",
  # and each "      --long" one an entry ".B \-\-long".
  for pair in $("$program" --help | sed -n 's/^  -\([a-z]\), --\([a-z]*\) .*/\1:\2/p'); do
    letter=${pair%%:*} long=${pair#*:}
    grep -qF ".BR \\-$letter \", \" \\-\\-$long" "$page" ||
      fail "option -$letter, --$long has no entry in $page"
  done
  for long in $("$program" --help | sed -n 's/^      --\([a-z]*\) .*/\1/p'); do
    grep -qxF ".B \\-\\-$long" "$page" || fail "option --$long has no entry in $page"
  done
  version=$("$program" --version | sed -n 's/^[a-z-]* \([0-9.]*\)$/\1/p')
  ;;
esac
grep -q "^\.TH [A-Z-]* 1 .* \"quento $version\" " "$page" ||
  fail "the page's title line does not name version $version"
echo "PASS: $page"
