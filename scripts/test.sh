#!/bin/sh
# Builds quento and runs all its tests: once in a build whose warnings are
# errors, which also builds and checks the Debian package, with its
# end-to-end tests again under valgrind's memcheck; once under
# AddressSanitizer and UndefinedBehaviorSanitizer; and each fuzz target over
# its seed corpus (scripts/fuzz.sh fuzzes them for longer).  The style check
# (clang-format, and clang-tidy on every core) and the other tests labelled
# lint run once, in a stage of their own, apart from the timed tests.
#
# Every stage runs, whatever the stages before it did.  Each prints a line as
# it starts and one with its time as it ends; a build that fails shows its
# log from the first error, a test that fails its output.
# The results come from ctest's JUnit report of each stage, and the run ends
# with the skipped tests and their reasons, the failed tests, and one line
# that counts every test once for each stage it ran in:
#   N passed, N failed[, N skipped]
# The exit status is 1 when anything failed, a build included.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

# stage_start STAGE WHAT: the line that starts a stage; its time counts from
# here.
stage_start() {
  echo "== $1: $2 ..."
  started=$(date +%s)
}
# seconds: the time since the stage started.
seconds() {
  echo "$(($(date +%s) - started)) s"
}

stage_start packages "checking the Debian packages the run needs"
require_packages cmake g++ make libgtest-dev attr rsync tar clang-format clang-tidy git \
  groff-base man-db dpkg-dev lintian valgrind clang libclang-rt-14-dev s-nail systemd \
  fortunes-min fortune-mod dex desktop-file-utils libglib2.0-bin
echo "== packages: ready, $(seconds)"

jobs=$(nproc 2>/dev/null || echo 2)
# One line for each test of each stage: pass|fail|skip, TAB, stage: test, TAB,
# the reason of a skip.
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# junit_results STAGE FILE: appends the stage's tests, as read from ctest's
# JUnit report FILE, to the results, and prints the output of each failed
# one.  ctest marks a skip as status="notrun" with a <skipped> message that
# names SKIP_RETURN_CODE or SKIP_REGULAR_EXPRESSION; any other test that did
# not run (an executable not found, a fixture that failed) is a failure, as
# ctest counts it.
junit_results() {
  awk -v stage="$1" -v results="$results" '
    function attribute(line, name) {
      if (!match(line, name "=\"[^\"]*\""))
        return ""
      return decode(substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3))
    }
    function decode(s) {
      gsub(/&lt;/, "<", s)
      gsub(/&gt;/, ">", s)
      gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, "\047", s)
      gsub(/&amp;/, "\\&", s)
      gsub(/\t/, " ", s)
      return s
    }
    function add(line) {
      if (line != "" || lines > 0)
        out[++lines] = decode(line)
    }
    # GoogleTest writes its skip message after "FILE:LINE: Skipped"; a
    # script skipped by its exit code prints "SKIP: reason"; failing both,
    # the last line of output says why, or else ctest does.
    function skip_reason(   i, reason, in_message) {
      for (i = 1; i <= lines; i++) {
        if (in_message && out[i] ~ /^\[  SKIPPED \]/)
          break
        if (in_message && out[i] != "")
          reason = reason (reason == "" ? "" : " ") out[i]
        if (out[i] ~ /: Skipped$/)
          in_message = 1
      }
      if (reason != "")
        return reason
      for (i = 1; i <= lines; i++)
        if (out[i] ~ /^SKIP: /)
          reason = reason (reason == "" ? "" : " ") substr(out[i], 7)
      if (reason != "")
        return reason
      for (i = lines; i >= 1; i--)
        if (out[i] != "")
          return out[i]
      return message
    }
    function finish(   verdict, reason, i) {
      while (lines > 0 && out[lines] == "")
        lines--
      if (status == "run") {
        verdict = "pass"
      } else if (status == "notrun" &&
                 (message ~ /^SKIP_RETURN_CODE/ || message == "SKIP_REGULAR_EXPRESSION_MATCHED")) {
        verdict = "skip"
        reason = skip_reason()
      } else if (status == "disabled") {
        verdict = "skip"
        reason = "disabled"
      } else {
        verdict = "fail"
        print "--- " name (message != "" ? " (" message ")" : "")
        for (i = 1; i <= lines; i++)
          print "    " out[i]
      }
      printf "%s\t%s: %s\t%s\n", verdict, stage, name, reason >> results
      name = ""
    }
    in_output {
      if (index($0, "</system-out>")) {
        sub(/<\/system-out>.*/, "")
        add($0)
        in_output = 0
      } else {
        add($0)
      }
      next
    }
    /^[ \t]*<testcase / {
      name = attribute($0, "name")
      status = attribute($0, "status")
      message = ""
      lines = 0
      next
    }
    /^[ \t]*<(skipped|failure) / { message = attribute($0, "message"); next }
    /^[ \t]*<system-out>/ {
      sub(/^[ \t]*<system-out>/, "")
      if (index($0, "</system-out>")) {
        sub(/<\/system-out>.*/, "")
        add($0)
      } else {
        add($0)
        in_output = 1
      }
      next
    }
    /^[ \t]*<\/testcase>/ { if (name != "") finish() }
  ' "$2"
}

# count VERDICT [STAGE]: how many results have that verdict, in one stage or
# in all.
count() {
  awk -F '\t' -v verdict="$1" -v stage="${2:-}" '
    $1 == verdict && (stage == "" || index($2, stage ": ") == 1) { n++ }
    END { print n + 0 }
  ' "$results"
}

# run_ctest STAGE DIR NAME [CTEST OPTION...]: runs the tests of DIR, with
# ctest's output in DIR/NAME.log and its report in DIR/NAME.xml, and prints
# the stage's line.  A ctest that fails without a failed test in its report
# (no report at all, no tests) fails the stage.
run_ctest() {
  stage=$1 dir=$2
  log=$PWD/$dir/$3.log junit=$PWD/$dir/$3.xml
  shift 3
  rm -f "$junit"
  total=$(ctest --test-dir "$dir" -N "$@" 2>/dev/null | sed -n 's/^Total Tests: //p')
  stage_start "$stage" "running ${total:-the} tests (ctest -j $jobs${*:+ $*})"
  status=0
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" \
    --output-junit "$junit" "$@" >"$log" 2>&1 || status=$?
  failures=$(mktemp)
  if [ -s "$junit" ]; then
    junit_results "$stage" "$junit" >"$failures"
  fi
  if [ "$status" -ne 0 ] && [ "$(count fail "$stage")" -eq 0 ]; then
    printf 'fail\t%s: ctest\t\n' "$stage" >>"$results"
    {
      echo "--- ctest exited with $status; the end of $log:"
      tail -n 20 "$log" | sed 's/^/    /'
    } >>"$failures"
  fi
  tests=$(($(count pass "$stage") + $(count fail "$stage") + $(count skip "$stage")))
  echo "== $stage: $tests tests, $(count fail "$stage") failed, $(count skip "$stage") skipped," \
    "$(seconds)"
  cat "$failures"
  rm -f "$failures"
}

# build STAGE DIR CMAKE-OPTION...: configures and builds DIR, its output in
# DIR/build.log; a failure is a failed test of the stage, named "build".
build() {
  stage=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  stage_start "$stage" "configuring and building (make -j $jobs)"
  if cmake -S . -B "$dir" -DQUENTO_WERROR=ON "$@" >"$dir/build.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" >>"$dir/build.log" 2>&1; then
    echo "== $stage: built, $(seconds)"
    return 0
  fi
  printf 'fail\t%s: build\t\n' "$stage" >>"$results"
  # From the first error on, or the end of the log when none says "error".
  first=$(grep -n -i -m 1 'error' "$dir/build.log" | cut -d: -f1)
  echo "== $stage: the build failed, $(seconds); from $dir/build.log:"
  if [ -n "$first" ]; then
    sed -n "$first,$((first + 29))p" "$dir/build.log"
  else
    tail -n 30 "$dir/build.log"
  fi | sed 's/^/    /'
  return 1
}

# suite DIR CMAKE-OPTION...: builds DIR, runs its tests labelled lint on their
# own, then all the others; false when it did not build.
suite() {
  dir=$1
  shift
  build "$dir" "$dir" "$@" || return 1
  run_ctest "$dir, lint" "$dir" ctest-lint -L lint
  run_ctest "$dir" "$dir" ctest -LE lint
}

if suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  # Every run of quento and quento-sig in the end-to-end tests goes through
  # valgrind, which fails the test on any memory error or leak; gtest itself
  # is not checked.
  QUENTO_TEST_WRAPPER="valgrind -q --vgdb=no --error-exitcode=99 --leak-check=full \
--errors-for-leak-kinds=definite,indirect,possible" \
    run_ctest "build/test, end-to-end under valgrind" build/test ctest-valgrind -L e2e
else
  echo "== build/test, end-to-end under valgrind: not run, build/test did not build"
  printf 'fail\t%s\t\n' "build/test, end-to-end under valgrind: not run, build/test did not build" \
    >>"$results"
fi
# The same sources as build/test: their style has been checked.
if build build/sanitize build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUENTO_SANITIZE=ON; then
  run_ctest build/sanitize build/sanitize ctest -LE lint
fi
suite build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUENTO_FUZZ=ON -DQUENTO_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo || true

echo
awk -F '\t' '$1 == "skip" { print "skipped: " $2 ": " $3 }' "$results"
awk -F '\t' '$1 == "fail" { print "FAILED: " $2 }' "$results"
failed=$(count fail)
skipped=$(count skip)
summary="$(count pass) passed, $failed failed"
[ "$skipped" -eq 0 ] || summary="$summary, $skipped skipped"
echo "$summary"
[ "$failed" -eq 0 ]
