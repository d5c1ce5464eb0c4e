#!/bin/sh
# Builds the Debian package from a build directory with cpack, checks its
# control fields and its contents, unpacks it into a throw-away root, runs
# the unpacked quento on the unpacked sample tagline file, and lints it.
# Usage: package_test.sh BUILD_DIR CPACK VERSION.  Exit 77: a tool is missing.
set -eu
build=$1
cpack=$2
version=$3
source=$(cd "$(dirname "$0")/.." && pwd)

for tool in "$cpack" dpkg dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages cmake, dpkg-dev)"
    exit 77
  fi
done

fail() {
  echo "FAIL: $*"
  exit 1
}

work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed:
$(cat "$work/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$work/quento_${version}_$arch.deb
[ -f "$deb" ] || fail "cpack made no $deb"

field() {
  dpkg-deb --field "$deb" "$1"
}
expect_field() {
  [ "$(field "$1")" = "$2" ] || fail "$1 is '$(field "$1")', not '$2'"
}
expect_field Package quento
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Maintainer "quento developers <quento@example.org>"
expect_field Section mail
expect_field Priority optional
# dpkg-shlibdeps found the C library that the binary links against.
field Depends | grep -Eq '^libc6 \(>= [0-9.]+\)' || fail "Depends is '$(field Depends)'"
[ "$(field Description | head -n 1)" = "rotating taglines for e-mail signatures" ] ||
  fail "the synopsis is '$(field Description | head -n 1)'"
[ "$(field Description | wc -l)" -gt 1 ] || fail "the description has no extended part"

# Mode, owner and path of every member, directories included.
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort >"$work/contents"
{
  cat <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/quento
-rwxr-xr-x root/root ./usr/bin/quento-sig
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/systemd/
drwxr-xr-x root/root ./usr/lib/systemd/user/
-rw-r--r-- root/root ./usr/lib/systemd/user/quento-sig.service
-rw-r--r-- root/root ./usr/lib/systemd/user/quento-sig@.service
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/quento/
-rw-r--r-- root/root ./usr/share/doc/quento/README.md
-rw-r--r-- root/root ./usr/share/doc/quento/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quento/copyright
drwxr-xr-x root/root ./usr/share/doc/quento/docs/
drwxr-xr-x root/root ./usr/share/doc/quento/examples/
-rw-r--r-- root/root ./usr/share/doc/quento/examples/quento-sig-work.desktop
-rw-r--r-- root/root ./usr/share/doc/quento/examples/quento-sig.desktop
-rw-r--r-- root/root ./usr/share/doc/quento/taglines.txt
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/quento-sig.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/quento.1.gz
EOF
  # The guides of docs/, their pictures included, as the source tree holds them.
  (cd "$source/docs" && find . -mindepth 1 -type d) |
    sed 's|^\./\(.*\)|drwxr-xr-x root/root ./usr/share/doc/quento/docs/\1/|'
  (cd "$source/docs" && find . -type f \( -name '*.md' -o -name '*.png' \)) |
    sed 's|^\./|-rw-r--r-- root/root ./usr/share/doc/quento/docs/|'
} | LC_ALL=C sort >"$work/expected"
diff "$work/expected" "$work/contents" || fail "the package holds other files (diff above)"

# The unpacked program rewrites a signature file from the unpacked sample.
root=$work/root
dpkg -x "$deb" "$root"
"$root/usr/bin/quento" "-i$root/usr/share/doc/quento/taglines.txt" "-o$work/signature" -atest ||
  fail "the installed quento exited with $?"
printf -- '-- \r\nAnn Example <ann@example.org>\r\nA clean desk is a sign of a full drawer.\r\n%s\r\n' \
  'Sent with quento' >"$work/expected.sig"
cmp "$work/expected.sig" "$work/signature" || fail "the signature file differs"
# The unpacked quento-sig continues the same rotation on standard output.
"$root/usr/bin/quento-sig" "$root/usr/share/doc/quento/taglines.txt" >"$work/printed" ||
  fail "the installed quento-sig exited with $?"
printf -- '-- \nAnn Example <ann@example.org>\nBackups are for people who plan to be wrong.\n%s\n' \
  'Sent with quento' >"$work/expected.printed"
cmp "$work/expected.printed" "$work/printed" || fail "quento-sig printed another signature"
# The user unit starts the program where the package puts it.
grep -qx 'ExecStart=/usr/bin/quento-sig --follow' "$root/usr/lib/systemd/user/quento-sig.service" ||
  fail "the user unit does not start /usr/bin/quento-sig"
grep -qx 'ExecStart=/usr/bin/quento-sig --follow --rotation=%i' \
  "$root/usr/lib/systemd/user/quento-sig@.service" ||
  fail "the template unit does not start /usr/bin/quento-sig with its rotation"
# And so do the autostart entries.
grep -qx 'Exec="/usr/bin/quento-sig" --follow' \
  "$root/usr/share/doc/quento/examples/quento-sig.desktop" ||
  fail "the autostart entry does not start /usr/bin/quento-sig"
grep -qx 'Exec="/usr/bin/quento-sig" --follow --rotation=work' \
  "$root/usr/share/doc/quento/examples/quento-sig-work.desktop" ||
  fail "the rotation's autostart entry does not start /usr/bin/quento-sig"
zcat "$root/usr/share/doc/quento/changelog.gz" | head -n 1 | grep -q "^quento ($version) " ||
  fail "changelog.gz does not begin with version $version"
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/quento.1.gz" 2>&1 |
    grep -q 'quento - give outgoing e-mail a rotating tagline' ||
    fail "man does not render the installed manual page"
  MANWIDTH=80 man -l "$root/usr/share/man/man1/quento-sig.1.gz" 2>&1 |
    grep -q 'quento-sig - print the next rotating signature for a mail client' ||
    fail "man does not render the installed manual page of quento-sig"
fi

if ! command -v lintian >/dev/null; then
  echo "SKIP: the package is sound, but lintian (Debian package lintian) is not installed"
  exit 77
fi
# Its scratch files go into the work directory, removed with it.
TMPDIR=$work lintian --info --fail-on error,warning,info "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian reports:
$(cat "$work/lintian.log")"
echo "PASS: $deb"
