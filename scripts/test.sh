#!/bin/sh
# Builds quento and runs all its tests: once in a build whose warnings are
# errors, which also builds and checks the Debian package, with its
# end-to-end tests again under valgrind's memcheck; once under
# AddressSanitizer and UndefinedBehaviorSanitizer; and each fuzz target over
# its seed corpus (scripts/fuzz.sh fuzzes them for longer).
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages cmake g++ make libgtest-dev attr rsync tar clang-format clang-tidy \
  groff-base man-db dpkg-dev lintian valgrind clang libclang-rt-14-dev s-nail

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
# Every run of quento in the end-to-end tests goes through valgrind, which
# fails the test on any memory error or leak; gtest itself is not checked.
echo "== build/test, end-to-end under valgrind"
QUENTO_TEST_WRAPPER="valgrind -q --vgdb=no --error-exitcode=99 --leak-check=full \
--errors-for-leak-kinds=definite,indirect,possible" \
  ctest --test-dir build/test --output-on-failure -j "$jobs" -L e2e
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUENTO_SANITIZE=ON
run_suite build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUENTO_FUZZ=ON -DQUENTO_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
