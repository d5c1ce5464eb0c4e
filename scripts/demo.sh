#!/bin/sh
# Builds quento and quento-sig and rotates the sample taglines with them: quento
# run as the mail client does, three times in a row on a copy of the sample data
# directory in sample/, then quento-sig twice, as a Unix mail client runs it,
# on the same tagline file and so on the same rotation.  The copies lie in a
# temporary directory, which is removed at the end, so sample/ and its
# counter stay as they are.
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
cd "$work/maildata"

echo "Working on copies of sample/maildata and sample/taglines.txt in $work,"
echo "which is removed at the end:"
echo "  data directory: $work/maildata (the runs start in it)"
echo "  tagline file:   $work/taglines.txt (../taglines.txt to the runs)"
echo "Signature list: work/SIGS/SIGS.LST"
sed 's/^/    /' work/SIGS/SIGS.LST
for run in 1 2 3; do
  # What the mail client runs before sending a message from the account "work".
  "$quento" -i../taglines.txt 'work\OUTBOX\MSG0001.TXT'
  echo
  echo "Run $run: quento -i../taglines.txt 'work\\OUTBOX\\MSG0001.TXT' rewrote work/SIGS/random.sig:"
  tr -d '\r' < work/SIGS/random.sig | sed 's/^/    /'
done
for run in 4 5; do
  echo
  echo "Run $run: quento-sig ../taglines.txt printed:"
  "$quento_sig" ../taglines.txt | sed 's/^/    /'
done
echo
echo "The counter attribute now stored on the tagline file:"
if command -v getfattr >/dev/null; then
  getfattr -n user.NLK.QUENTO.SIGN -e hex ../taglines.txt 2>&1 | sed "/^$/d; s/^/    /"
else
  echo "    (install the Debian package attr to see it with getfattr)"
fi
echo
echo "Removing $work, with the copies in it."
