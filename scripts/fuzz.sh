#!/bin/sh
# Builds the fuzz targets of fuzz/ and fuzzes all of them at once for SECONDS
# each (default 60), then prints for each target the inputs it executed and
# the crashes it found.  New inputs go to build/fuzz/corpus/TARGET, failing
# ones to build/fuzz/artifacts/TARGET/; the seed corpora in fuzz/corpus/ are
# only read.  Exits 1 when any target crashed.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages cmake make clang libclang-rt-14-dev libgtest-dev

seconds=${1:-60}
targets="options select siglist ea_read ea_write taglist fortune followers"
dir=build/fuzz
cores=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$dir" -DQUENTO_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ -DQUENTO_FUZZ=ON \
  -DQUENTO_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$cores" >/dev/null

# The cores are shared among the targets, at least one worker each.  In fork
# mode a crash ends only its worker, so every crash of the run is counted.
workers=$((cores / 7))
[ "$workers" -ge 1 ] || workers=1
for target in $targets; do
  rm -rf "$dir/artifacts/$target"
  mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
  "$dir/${target}_fuzz" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -timeout=10 -max_total_time="$seconds" \
    -artifact_prefix="$dir/artifacts/$target/" \
    "$dir/corpus/$target" "fuzz/corpus/$target" >"$dir/$target.log" 2>&1 &
done
wait

status=0
printf '%-10s %14s %8s\n' target executions crashes
for target in $targets; do
  # The last status line of the fork mode counts all workers' executions.
  executions=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$dir/$target.log" | tail -n 1)
  crashes=$(find "$dir/artifacts/$target" -type f | wc -l)
  printf '%-10s %14s %8s\n' "$target" "${executions:-?}" "$crashes"
  if [ -z "$executions" ] || [ "$crashes" -gt 0 ]; then
    status=1
  fi
done
for artifact in $(find "$dir/artifacts" -type f | sort); do
  echo "failing input: $artifact (log: $dir/$(basename "$(dirname "$artifact")").log)"
done
exit $status
