#!/bin/sh
# Measures whole runs of quento against the cost of starting any process
# (/bin/true), of reading the tagline file once (cat, wc -l), against
# fortune on the same taglines, against bench/floor.c, the system calls
# of one run and nothing else, and against bench/floor_parse.c, those system
# calls around the selection done the plainest way.  The quento of a base
# revision is built beside this one and timed in the same run as the
# floors, and quento-sig in one with quento.  Prints ratios of mean times
# with their spread, peak memory, instruction counts, which do not depend on
# machine noise, and the system calls of one run.  Takes a few minutes.
#
#   bench/run.sh [DIR]    inputs and results go to DIR (default build/bench-data)
#   QUENTO_BASE=REV       the base revision (default the parent commit, HEAD~1)
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages cmake g++ make hyperfine attr fortune-mod valgrind strace

data=${1:-build/bench-data}
mkdir -p "$data"
data=$(cd "$data" && pwd)
# quento-sig's place records, the benchmark's own.
export XDG_STATE_HOME="$data/state"
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUENTO_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
quento=$PWD/build/bench/quento
quento_sig=$PWD/build/bench/quento-sig
fortune=/usr/games/fortune

# The base quento, built from the revision's files alone (git archive), so
# that no worktree is registered; rebuilt from scratch when the revision
# changes, since the archive's file times are the commit's.
base_rev=$(git rev-parse --verify "${QUENTO_BASE:-HEAD~1}^{commit}")
base=$PWD/build/bench-base
if [ "$(cat "$base/revision" 2>/dev/null)" != "$base_rev" ]; then
  rm -rf "$base"
  mkdir -p "$base/src"
  git archive "$base_rev" | tar -x -C "$base/src"
  echo "$base_rev" > "$base/revision"
fi
cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DQUENTO_TESTS=OFF >/dev/null
cmake --build "$base/build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
quento_base=$base/build/quento
revisions="quento $(git describe --always --dirty)"
revisions="$revisions, base quento $(git rev-parse --short "$base_rev")"

# A tagline file: a header, COUNT sections of LINES lines each, a footer.
generate() {
  awk -v count="$2" -v lines="$3" 'BEGIN {
    print "[Header]"; print "-- "; print "Ann Example <ann@example.org>"
    for (i = 0; i < count; i++) {
      print "[Sig]"
      printf "Tagline %d: a line about as long as the line of a tagline is.\n", i
      for (j = 1; j < lines; j++)
        print "A further line of a long tagline section, some seventy bytes long."
    }
    print "[Footer]"; print "Sent with quento"
  }' > "$data/$1"
}

# The counter's attribute value for counter N: fe ff 02 00 lo hi.
counter_value() {
  printf '0xfeff0200%02x%02x' $(($1 % 256)) $(($1 / 256))
}

generate small.txt 1000 2
generate medium.txt 100000 2
generate large.txt 65536 24       # about 100 MB; the last tagline is chosen
awk '/^\[Sig\]/ { if (n++) print "%"; next } /^\[Footer\]/ { exit } n' "$data/small.txt" > "$data/small.fortune"
strfile -s "$data/small.fortune" >/dev/null
printf 'int main(void) { return 0; }\n' > "$data/nothing.c"
cc -O2 -o "$data/nothing" "$data/nothing.c"
cc -O2 -o "$data/peakrss" bench/peakrss.c
cc -O2 -Wall -Wextra -o "$data/floor" bench/floor.c
cc -O2 -Wall -Wextra -o "$data/floor_parse" bench/floor_parse.c
cd "$data"

# ratio NAME A B: the ratio of the mean times of commands A and B of the
# last hyperfine run (1-based, in its CSV), with the spread of the ratio.
ratio() {
  awk -F, -v name="$1" -v a="$2" -v b="$3" 'NR > 1 { m[NR - 1] = $2; s[NR - 1] = $3 }
    END { r = m[a] / m[b]; e = r * sqrt((s[a] / m[a]) ^ 2 + (s[b] / m[b]) ^ 2)
          printf "| %s | %.2f ms | %.2f ms | %.2f ± %.2f |\n", name, m[a] * 1000, m[b] * 1000, r, e }' \
    times.csv >> "${table:-table.md}"
}

# run INPUT COUNTER COMMAND...: hyperfine over the commands, with the counter
# set back before every run so that each run does the same work.
run() {
  input=$1 counter=$(counter_value "$2")
  shift 2
  hyperfine -N --style basic --warmup 10 --min-runs 40 --export-csv times.csv \
    --prepare "setfattr -n user.NLK.QUENTO.SIGN -v $counter $input" "$@" >/dev/null 2>&1
}

q() { echo "$quento -i$1 -osig.txt -abench"; }
qb() { echo "$quento_base -i$1 -osig-base.txt -abench"; }

echo "| comparison | quento | other | ratio |" > table.md
echo "|---|---|---|---|" >> table.md
run small.txt 500 "$(q small.txt)" /bin/true "$fortune $data/small.fortune" ./nothing
ratio "1,000 taglines, counter 500 / /bin/true" 1 2
ratio "1,000 taglines, counter 500 / fortune" 1 3
ratio "1,000 taglines, counter 500 / C program doing nothing" 1 4
run medium.txt 50000 "$(q medium.txt)" "cat medium.txt" "wc -l medium.txt"
ratio "100,000 taglines, counter 50000 / cat" 1 2
ratio "100,000 taglines, counter 50000 / wc -l" 1 3
run large.txt 65535 "$(q large.txt)" "cat large.txt" "wc -l large.txt"
ratio "$(du -m large.txt | cut -f1) MB, last tagline / cat" 1 2
ratio "$(du -m large.txt | cut -f1) MB, last tagline / wc -l" 1 3

# The floors, the first in both ways of writing the signature, each command
# with a signature file of its own, so that each run replaces one of its own
# length.
table=floor.md
echo "| comparison | A | B | ratio A / B |" > floor.md
echo "|---|---|---|---|" >> floor.md
run small.txt 500 "$(q small.txt)" "$(qb small.txt)" "./floor inplace small.txt sig-inplace.txt" \
  "./floor empty small.txt sig-empty.txt" /bin/true "cat small.txt" \
  "./floor_parse small.txt sig-parse.txt"
ratio "quento / parsing floor" 1 7
ratio "base quento / parsing floor" 2 7
ratio "quento / floor, in place" 1 3
ratio "base quento / floor, in place" 2 3
ratio "parsing floor / floor, in place" 7 3
ratio "floor, emptying / floor, in place" 4 3
ratio "quento / base quento" 1 2
ratio "floor, in place / /bin/true" 3 5
ratio "floor, emptying / /bin/true" 4 5
ratio "cat / /bin/true" 6 5

# quento-sig's typical run beside quento's: the same work, printed instead;
# and the base revision's quento-sig in the same run, before its place record.
table=sig.md
echo "| comparison | A | B | ratio A / B |" > sig.md
echo "|---|---|---|---|" >> sig.md
run small.txt 500 "$quento_sig small.txt" "$(q small.txt)" "./floor_parse small.txt sig-parse.txt" \
  "$base/build/quento-sig small.txt"
ratio "quento-sig / quento" 1 2
ratio "base quento-sig / quento" 4 2
ratio "quento-sig / base quento-sig" 1 4
ratio "quento-sig / parsing floor" 1 3
table=table.md

# Peak resident memory in KiB (VmHWM, read as the command exits), the median
# of five runs without address space randomisation, which moves it by tens
# of KiB from run to run.  /usr/bin/time would report the larger peak of the
# forked copy of itself that ran before the exec.
peak() {
  for i in 1 2 3 4 5; do
    [ -n "${prepare:-}" ] && eval "$prepare"
    setarch "$(uname -m)" -R ./peakrss "$@" 2>/dev/null | tail -n 1
  done | sort -n | sed -n 3p
}
prepare="setfattr -n user.NLK.QUENTO.SIGN -v $(counter_value 500) small.txt"
mem_quento=$(peak $(q small.txt))
mem_base=$(peak $(qb small.txt))
mem_floor=$(peak ./floor inplace small.txt sig-inplace.txt)
mem_parse=$(peak ./floor_parse small.txt sig-parse.txt)
mem_sig=$(peak "$quento_sig" small.txt)
prepare=""
mem_nothing=$(peak ./nothing)
mem_true=$(peak /bin/true)
mem_fortune=$(peak "$fortune" "$data/small.fortune")
mem_cat=$(peak cat small.txt)
# What quento's peak is made of: the resident KiB of each mapping at its exit.
set_counter() { setfattr -n user.NLK.QUENTO.SIGN -v "$(counter_value "$2")" "$1"; }
set_counter small.txt 500
setarch "$(uname -m)" -R ./peakrss -m $(q small.txt) 2>/dev/null | sed '$d' > mappings.txt

# Instructions of one run under callgrind: the same for the same binary and
# input, whatever else the machine does.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}
set_counter small.txt 500; ins_small=$(instructions $(q small.txt))
set_counter small.txt 500; ins_base=$(instructions $(qb small.txt))
set_counter small.txt 500; ins_floor=$(instructions ./floor inplace small.txt sig-inplace.txt)
set_counter small.txt 500; ins_parse=$(instructions ./floor_parse small.txt sig-parse.txt)
set_counter small.txt 500; ins_sig=$(instructions "$quento_sig" small.txt)
set_counter small.txt 500; ins_sig_base=$(instructions "$base/build/quento-sig" small.txt)
set_counter medium.txt 50000; ins_medium=$(instructions $(q medium.txt))
set_counter large.txt 65535; ins_large=$(instructions $(q large.txt))
ins_true=$(instructions /bin/true)

# The system calls of one run (strace -c): all of them, and the reads and
# seeks of the tagline file among them.
calls() {
  strace -c -o calls.txt "$@" >/dev/null 2>&1
  awk '$NF == "total" { total = $4 } $NF == "read" { reads = $4 } $NF == "lseek" { seeks = $4 }
       END { printf "%d | %d | %d", total, reads, seeks }' calls.txt
}
set_counter small.txt 500; calls_small=$(calls $(q small.txt))
set_counter small.txt 500; calls_base=$(calls $(qb small.txt))
set_counter small.txt 500; calls_parse=$(calls ./floor_parse small.txt sig-parse.txt)
set_counter small.txt 500; calls_sig=$(calls "$quento_sig" small.txt)
set_counter small.txt 500; calls_sig_base=$(calls "$base/build/quento-sig" small.txt)
set_counter large.txt 65535; calls_large=$(calls $(q large.txt))
set_counter large.txt 65535; calls_large_base=$(calls $(qb large.txt))

echo
echo "quento benchmark, $(date -u +%Y-%m-%d), $(uname -m), $(nproc) cores," \
  "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
  "files on $(df -T . | awk 'NR == 2 { print $2 }')"
echo
cat table.md
echo
echo "1,000 taglines, counter 500; $revisions; floors: bench/floor.c, bench/floor_parse.c"
echo
cat floor.md
echo
cat sig.md
echo
echo "| peak memory | KiB |"
echo "|---|---|"
echo "| quento, 1,000 taglines | $mem_quento |"
echo "| C program doing nothing | $mem_nothing |"
echo "| /bin/true | $mem_true |"
echo "| fortune | $mem_fortune |"
echo "| cat of the 1,000 taglines | $mem_cat |"
echo "| base quento, 1,000 taglines | $mem_base |"
echo "| floor, 1,000 taglines | $mem_floor |"
echo "| parsing floor, 1,000 taglines | $mem_parse |"
echo "| quento-sig, 1,000 taglines | $mem_sig |"
awk -v q="$mem_quento" -v n="$mem_nothing" 'BEGIN { printf "| quento / C program doing nothing | %.2f |\n", q / n }'
to_floor() {
  awk -v name="$1" -v a="$2" -v f="$mem_floor" 'BEGIN { printf "| %s | %.2f |\n", name, a / f }'
}
to_floor "quento / floor" "$mem_quento"
to_floor "base quento / floor" "$mem_base"
to_floor "quento-sig / floor" "$mem_sig"
to_floor "parsing floor / floor" "$mem_parse"
echo
echo "quento, 1,000 taglines, resident at its exit (KiB, mapping):"
echo
sed 's/^/    /' mappings.txt
echo
echo "| instructions (callgrind) | count |"
echo "|---|---|"
echo "| quento, 1,000 taglines, counter 500 | $ins_small |"
echo "| quento, 100,000 taglines, counter 50000 | $ins_medium |"
echo "| quento, about 100 MB, last tagline | $ins_large |"
echo "| base quento, 1,000 taglines, counter 500 | $ins_base |"
echo "| floor, 1,000 taglines | $ins_floor |"
echo "| parsing floor, 1,000 taglines | $ins_parse |"
echo "| quento-sig, 1,000 taglines, counter 500 | $ins_sig |"
echo "| base quento-sig, 1,000 taglines, counter 500 | $ins_sig_base |"
echo "| /bin/true | $ins_true |"
awk -v q="$ins_small" -v b="$ins_base" -v p="$ins_parse" 'BEGIN {
  printf "| quento / parsing floor | %.2f |\n| base quento / parsing floor | %.2f |\n", q / p, b / p }'
echo
echo "| system calls (strace -c) | all | read | lseek |"
echo "|---|---|---|---|"
echo "| quento, 1,000 taglines, counter 500 | $calls_small |"
echo "| base quento, 1,000 taglines, counter 500 | $calls_base |"
echo "| parsing floor, 1,000 taglines | $calls_parse |"
echo "| quento-sig, 1,000 taglines, counter 500 | $calls_sig |"
echo "| base quento-sig, 1,000 taglines, counter 500 | $calls_sig_base |"
echo "| quento, about 100 MB, last tagline | $calls_large |"
echo "| base quento, about 100 MB, last tagline | $calls_large_base |"
