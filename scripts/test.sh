#!/bin/sh
# Builds quento and runs all its tests: once in a build whose warnings are
# errors, which also builds and checks the Debian package, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages cmake g++ make libgtest-dev attr fiu-utils rsync tar \
  groff-base man-db dpkg-dev lintian

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" -DQUENTO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUENTO_SANITIZE=ON
