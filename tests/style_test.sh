#!/bin/sh
# The tree keeps its style without a reviewer: every C and C++ file is as
# clang-format writes it, and clang-tidy finds nothing in the sources that
# BUILD_DIR compiles (its compile_commands.json).
# Usage: style_test.sh SOURCE_DIR BUILD_DIR PATHSPEC...  Exit 77: a tool is missing.
set -eu
source_dir=$1
build_dir=$2
shift 2

for tool in clang-format clang-tidy git; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages clang-format, clang-tidy, git)"
    exit 77
  fi
done

cd "$source_dir"
# The files checked are those that git tracks: a tree without git's records,
# such as one unpacked from an archive, has none to name.
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIP: $source_dir is not a git work tree, whose tracked files are checked"
  exit 77
fi
files=$(git ls-files "$@")
status=0
# shellcheck disable=SC2086
clang-format --dry-run -Werror $files || status=1
compiled=$(for f in $files; do
  case $f in *.cpp) grep -q "\"file\": \"$source_dir/$f\"" "$build_dir/compile_commands.json" && echo "$f" ;; esac
done)
jobs=$(nproc 2>/dev/null || echo 2)
# shellcheck disable=SC2086
printf '%s\n' $compiled | xargs -P "$jobs" -n 1 clang-tidy -p "$build_dir" --quiet 2>/dev/null || status=1
[ "$status" -eq 0 ] && echo "PASS: clang-format and clang-tidy, $(printf '%s\n' $compiled | wc -l) files compiled"
exit $status
