#!/bin/sh
# Builds quento and quento-sig and rotates the sample taglines with them:
# first quento-sig, as a Linux user and a Unix mail client run it, twice on
# a copy of sample/taglines.txt, and its listing of that file; then quento,
# as the mail client Vantrel runs it, three times in a row on a copy of the
# sample data directory in sample/, on the same tagline file and so on the
# same rotation.  It shows each signature's bytes with their line ends, and
# the counter with the tagline it names.  The copies lie in a temporary
# directory, which is removed at the end, so sample/ and its counter stay as
# they are.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages cmake g++ make

cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DQUENTO_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
quento=$PWD/build/demo/quento
quento_sig=$PWD/build/demo/quento-sig

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R sample/maildata sample/taglines.txt "$work"
cd "$work"
# quento-sig keeps a place record of each tagline file in the state
# directory; the demo's go with its copies.
export XDG_STATE_HOME="$work/state"

echo "Working on copies of sample/taglines.txt and sample/maildata in $work,"
echo "which is removed at the end:"
echo "  tagline file:   $work/taglines.txt (the runs of quento-sig start beside it)"
echo "  data directory: $work/maildata (the runs of quento start in it)"

# line_ends [FILE]: the lines of FILE or of the input, each with its line
# end shown as \r\n (CR LF) or \n (LF).
line_ends() {
  LC_ALL=C awk '{ end = sub(/\r$/, "") ? "\\r\\n" : "\\n"; print "    " $0 end }' "$@"
}
for run in 1 2; do
  echo
  printf '%s\n' "Run $run: quento-sig taglines.txt printed, line ends shown (\\n: LF):"
  "$quento_sig" taglines.txt | line_ends
done
echo
echo "quento-sig --list taglines.txt: each tagline, the next one marked with >:"
"$quento_sig" --list taglines.txt | sed 's/^/    /'

echo
echo "Next, quento, as the mail client Vantrel runs it before each message is sent,"
echo "with Vantrel's paths, in maildata. Signature list: work/SIGS/SIGS.LST"
cd maildata
sed 's/^/    /' work/SIGS/SIGS.LST
echo "'work\\OUTBOX\\MSG0001.TXT' stands for the message being sent; its first component names the account."
for run in 3 4 5; do
  # What the mail client runs before sending a message from the account "work".
  "$quento" -i../taglines.txt 'work\OUTBOX\MSG0001.TXT'
  echo
  echo "Run $run: quento -i../taglines.txt 'work\\OUTBOX\\MSG0001.TXT' rewrote work/SIGS/random.sig,"
  printf '%s\n' 'line ends shown (\r\n: CR LF):'
  line_ends work/SIGS/random.sig
done
echo
echo "The counter attribute now stored on the tagline file:"
if command -v getfattr >/dev/null; then
  getfattr -n user.NLK.QUENTO.SIGN -e hex ../taglines.txt 2>&1 | sed "/^$/d; /^# file:/d; s/^/    /"
  value=$(getfattr -n user.NLK.QUENTO.SIGN -e hex ../taglines.txt 2>/dev/null |
    sed -n 's/^user\.NLK\.QUENTO\.SIGN=//p')
  # feff: a 16-bit number; 0200: two bytes; then its bytes, the low one first.
  case $value in
    0xfeff0200????)
      counter=$((0x$(echo "$value" | cut -c13-14)$(echo "$value" | cut -c11-12)))
      taglines=$(grep -c '^\[Sig\]' ../taglines.txt)
      next=$counter
      [ "$counter" -lt "$taglines" ] || next=0
      set -- first second third fourth fifth sixth seventh eighth ninth tenth
      if [ "$next" -lt 10 ]; then
        shift "$next"
        which="the $1"
      else
        which="number $((next + 1))"
      fi
      echo "The counter is $value: the next run takes tagline $next ($which of $taglines)."
      ;;
  esac
else
  echo "    (install the Debian package attr to see it with getfattr)"
fi
echo
echo "Removing $work, with the copies in it."
echo
echo "Next:"
echo "  - set up your mail client: see README.md, \"Your mail client\""
echo "  - run every test: ./scripts/test.sh"
