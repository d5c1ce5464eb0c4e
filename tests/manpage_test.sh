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

# As man shows it on a terminal of 80 columns: no line runs past the right
# margin, at 78, and no gap of three blanks or more opens between two words,
# as justifying a line with a long path does.  The gap between a short tag
# and its paragraph, at the paragraph's indent of 14, is the layout's.
rendered=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -bx |
  sed '1d;$d')
long=$(printf '%s\n' "$rendered" | LC_ALL=C.UTF-8 grep -nE '^.{79}' || true)
[ -z "$long" ] || fail "lines past column 78 at MANWIDTH=80:
$long"
gaps=$(printf '%s\n' "$rendered" | sed -E 's/^( {7}[^ ].{5} )([^ ])/\2/' |
  LC_ALL=C.UTF-8 grep -nE '[^ ] {3,}[^ ]' || true)
[ -z "$gaps" ] || fail "gaps of three blanks or more at MANWIDTH=80:
$gaps"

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
  # Each option line of the usage text, "  -x, --long[=VALUE]" or
  # "      --long[=VALUE]", is an entry of OPTIONS: the line after a .TP,
  # ".BR \-x ", " \-\-long", with " =\c" behind it when it takes a value, or
  # ".B \-\-long" (".B \-\-long\c" or ".BR \-\-long =\c" with a value).  An
  # option whose value may be left out, "  -x, --long[=VALUE]" on a line of its
  # own, has ".BR \-x ", " \-\-long [=\c".
  entries=$(awk 'previous == ".TP" { print } { previous = $0 }' "$page")
  has_entry() {
    for entry in "$@"; do
      printf '%s\n' "$entries" | grep -qxF -e "$entry" && return 0
    done
    return 1
  }
  options=$("$program" --help | sed -n \
    -e 's/^  -\([a-z]\), --\([a-z][a-z-]*\)\(=[A-Z]*\)\{0,1\}  .*/\1:\2:\3/p' \
    -e 's/^      --\([a-z][a-z-]*\)\(=[A-Z]*\)\{0,1\}  .*/:\1:\2/p' \
    -e 's/^  -\([a-z]\), --\([a-z][a-z-]*\)\[=[A-Z]*\]$/\1:\2:[/p')
  [ -n "$options" ] || fail "no options found in the usage text"
  for option in $options; do
    letter=${option%%:*} rest=${option#*:}
    long=${rest%%:*} value=${rest#*:}
    escaped=$(printf '%s' "$long" | sed 's/-/\\-/g')
    if [ -n "$letter" ] && [ "$value" = "[" ]; then
      has_entry ".BR \\-$letter \", \" \\-\\-$escaped [=\\c"
    elif [ -n "$letter" ] && [ -n "$value" ]; then
      has_entry ".BR \\-$letter \", \" \\-\\-$escaped =\\c"
    elif [ -n "$letter" ]; then
      has_entry ".BR \\-$letter \", \" \\-\\-$escaped"
    elif [ -n "$value" ]; then
      has_entry ".B \\-\\-$escaped\\c" ".BR \\-\\-$escaped =\\c"
    else
      has_entry ".B \\-\\-$escaped"
    fi || fail "option ${letter:+-$letter, }--$long$value has no entry in $page"
  done
  version=$("$program" --version | sed -n 's/^[a-z-]* \([0-9.]*\)$/\1/p')
  ;;
esac
grep -q "^\.TH [A-Z-]* 1 .* \"quento $version\" " "$page" ||
  fail "the page's title line does not name version $version"
echo "PASS: $page"
