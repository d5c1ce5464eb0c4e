#!/bin/sh
# Measures the follower, quento-sig --follow: the time of its own step after
# a read of its signature file (bench/follow_latency.c, READS reads of a file
# of 1,000 taglines, files in DIR), its resident memory meanwhile, and its
# memory over 10,000 rotations run in one process on the in-memory files and
# clock of the tests (bench/follow_rss.cpp).  Takes about a minute.
#
#   bench/follow.sh [DIR]    inputs go to DIR (default build/bench-follow-data)
#   READS=N                  reads timed (default 200)
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages cmake g++ make attr libgtest-dev

data=${1:-build/bench-follow-data}
reads=${READS:-200}
mkdir -p "$data"
data=$(cd "$data" && pwd)
build=$PWD/build/bench-follow
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENTO_TESTS=OFF -DQUENTO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
cc -O2 -Wall -Wextra -o "$data/follow_latency" bench/follow_latency.c

# A new file each time, with no counter of an earlier run: the follower is
# ready once its first signature stores one.
rm -f "$data/taglines.txt"
awk 'BEGIN {
  print "[Header]"; print "-- "; print "Ann Example <ann@example.org>"
  for (i = 0; i < 1000; i++) {
    print "[Sig]"
    printf "Tagline %d: a line about as long as the line of a tagline is.\n", i
    print "A further line of a long tagline section, some seventy bytes long."
  }
  print "[Footer]"; print "Sent with quento"
}' > "$data/taglines.txt"
rm -f "$data/sig.txt"

# Its entry for --followers goes beside the data, not into your state directory.
XDG_STATE_HOME="$data/state" "$build/quento-sig" --follow -o "$data/sig.txt" "$data/taglines.txt" 2>"$data/follow.err" &
follower=$!
trap 'kill "$follower" 2>/dev/null || true' EXIT
# Every start writes a signature: the follower is ready once its counter is stored.
tries=0
until getfattr --absolute-names -n user.NLK.QUENTO.SIGN "$data/taglines.txt" >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -le 500 ] || { echo "the follower wrote no signature" >&2; exit 1; }
  sleep 0.01
done
rss() { sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$follower/status"; }
rss_start=$(rss)
"$data/follow_latency" "$data/sig.txt" "$data/taglines.txt" "$reads"
rss_end=$(rss)
kill "$follower"
code=0
wait "$follower" || code=$?
trap - EXIT
[ "$code" -eq 0 ] || { echo "the follower ended with $code" >&2; exit 1; }
# Its one line as it starts, and nothing else.
if grep -v '^quento-sig: following ' "$data/follow.err" >&2; then exit 1; fi
echo
echo "follower's VmRSS: $rss_start once started, $rss_end after $reads rotations"
echo
"$build/follow_rss" 10000
