#!/bin/sh
# scripts/demo.sh, as the README's Quick start runs it, in a fresh clone of
# the repository: it builds both programs from the files that git tracks
# alone, and ends with the counter it left and the lines that point on.
# Usage: demo_test.sh SOURCE_DIR BUILD_DIR.  Exit 77: git is missing, or
# SOURCE_DIR is no git work tree to clone.
set -eu
source_dir=$1
build_dir=$2

if ! command -v git >/dev/null || ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  echo "SKIP: no git, or $source_dir is not a git work tree (Debian package git)"
  exit 77
fi

fail() {
  echo "FAIL: $*"
  exit 1
}

work=$(mktemp -d "$build_dir/demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone --quiet "$source_dir" "$work/quento" || fail "git clone $source_dir failed"
(cd "$work/quento" && sh scripts/demo.sh) >"$work/demo.log" 2>&1 ||
  fail "demo.sh exited with $?:
$(cat "$work/demo.log")"

# Five runs over four taglines leave the counter at 1, where getfattr shows it.
expected=$(mktemp "$work/expected.XXXXXX")
if command -v getfattr >/dev/null; then
  echo "The counter is 0xfeff02000100: the next run takes tagline 1 (the second of 4)." >"$expected"
  echo >>"$expected"
fi
removed=$(sed -n 's/^Removing \(.*\), with the copies in it\.$/\1/p' "$work/demo.log")
[ -n "$removed" ] || fail "demo.sh names no directory that it removes:
$(cat "$work/demo.log")"
[ ! -e "$removed" ] || fail "demo.sh left $removed"
cat >>"$expected" <<END
Removing $removed, with the copies in it.

Next:
  - set up your mail client: see README.md, "Your mail client"
  - run every test: ./scripts/test.sh
END
lines=$(wc -l <"$expected")
tail -n "$lines" "$work/demo.log" | cmp -s - "$expected" ||
  fail "demo.sh ends otherwise:
$(tail -n "$lines" "$work/demo.log" | diff "$expected" - || true)"
! getfattr -n user.NLK.QUENTO.SIGN "$work/quento/sample/taglines.txt" >/dev/null 2>&1 ||
  fail "demo.sh left a counter on sample/taglines.txt"
echo "PASS: demo.sh in a fresh clone"
