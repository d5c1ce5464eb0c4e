#!/bin/sh
# An install from the build directory, undone by its uninstall script, leaves
# no file and no directory of its own, and keeps every directory that was
# there before and every file that is not the install's.  The installs here
# are of the component that holds everything, so that their record is not
# the one of the developer's own install.
# Usage: uninstall_test.sh BUILD_DIR CMAKE
set -eu
build=$1
cmake=$2
component=Unspecified

work=$(mktemp -d "$build/uninstall-test.XXXXXX")
trap 'rm -rf "$work" "$build/install_manifest_$component.txt" "$build/install_note_$component.cmake"' EXIT
log=$work/log

fail() {
  echo "FAIL: $*"
  exit 1
}

# install PREFIX [DESTDIR]
install() {
  DESTDIR=${2:-} "$cmake" --install "$build" --prefix "$1" --component "$component" >"$log" 2>&1 ||
    fail "the install failed:
$(cat "$log")"
}
uninstall() {
  "$cmake" -DCMAKE_INSTALL_COMPONENT="$component" -P "$build/cmake_uninstall.cmake" >"$log" 2>&1
}
# says TEXT: the log holds TEXT, however CMake wrapped its lines.
says() {
  tr -s ' \n' '  ' <"$log" | grep -qF "$1"
}
# tree DIR: DIR's paths below it, one a line, sorted.
tree() {
  (cd "$1" && find . | LC_ALL=C sort)
}

# Into a prefix whose parent is missing, named relative to where the install
# runs: nothing stays, and then there is nothing to uninstall.
(cd "$work" && install new/usr)
[ -x "$work/new/usr/bin/quento-sig" ] || fail "the install put no bin/quento-sig"
uninstall || fail "the uninstall failed:
$(cat "$log")"
[ ! -e "$work/new" ] || fail "left behind:
$(tree "$work/new")"
if uninstall; then
  fail "a second uninstall succeeded"
fi
says 'Nothing to uninstall' || fail "a second uninstall says: $(cat "$log")"

# Beside what was there: the directories that were there stay, empty or
# not, and so does a file of the user's in a directory of the install's.
mkdir -p "$work/old/usr/share/man" "$work/old/usr/lib"
install "$work/old/usr"
echo mine >"$work/old/usr/share/doc/quento/notes"
uninstall || fail "the uninstall failed:
$(cat "$log")"
cat >"$work/expected" <<'EOF'
.
./usr
./usr/lib
./usr/share
./usr/share/doc
./usr/share/doc/quento
./usr/share/doc/quento/notes
./usr/share/man
EOF
tree "$work/old" >"$work/left"
diff "$work/expected" "$work/left" || fail "the uninstall left other paths (diff above)"

# Under a DESTDIR, which the manifest leaves out, here a relative one: the
# uninstall removes the files there, whatever DESTDIR it is given.
(cd "$work" && install /usr stage)
[ -x "$work/stage/usr/bin/quento" ] || fail "the install put no usr/bin/quento in DESTDIR"
DESTDIR=$work/elsewhere uninstall || fail "the uninstall failed:
$(cat "$log")"
[ ! -e "$work/stage" ] || fail "left behind in DESTDIR:
$(tree "$work/stage")"

# cpack, which installs into a directory of its own and then leaves in the
# build directory a manifest of the package's /usr paths, changes nothing of
# what the uninstall removes.
install "$work/real/usr"
install /usr "$work/_CPack_Packages/deb"
uninstall || fail "the uninstall failed:
$(cat "$log")"
[ ! -e "$work/real" ] || fail "left behind after cpack's install:
$(tree "$work/real")"
[ -x "$work/_CPack_Packages/deb/usr/bin/quento" ] || fail "the uninstall removed cpack's files"
echo "PASS: install and uninstall under a prefix, beside other files and under DESTDIR"
