#!/bin/sh
# quento and quento-sig start in about the time of any process only while
# they need no shared library but the C library: libstdc++ alone doubles
# the start-up.  Usage: linkage_test.sh PROGRAM...
set -eu
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for library in $needed; do
    case $library in
      libc.so.*) ;;
      *) echo "$program needs $library"; exit 1 ;;
    esac
  done
done
