#!/bin/sh
# The One Definition Rule across the whole of each program: two different
# definitions of one type or inline function in two files compile and link
# without a word, and are undefined behaviour all the same.  Only the
# link-time optimiser sees every file at once, so the programs and the unit
# tests are built again with it, a clash an error.
# Usage: odr_test.sh SOURCE-DIR BUILD-DIR
set -eu
source_dir=$1
dir=$2/odr
mkdir -p "$dir"
if ! cmake -S "$source_dir" -B "$dir" -DQUENTO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DCMAKE_CXX_FLAGS=-Wodr \
  -DCMAKE_EXE_LINKER_FLAGS="-Wodr -Werror=odr" >"$dir/build.log" 2>&1; then
  tail -n 30 "$dir/build.log"
  exit 1
fi
if ! cmake --build "$dir" -j "${QUENTO_LINT_JOBS:-8}" --target quento quento-sig quento_tests \
  >>"$dir/build.log" 2>&1; then
  grep -A 3 -e 'odr' -e 'error' "$dir/build.log" | head -n 40
  exit 1
fi
