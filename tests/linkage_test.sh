#!/bin/sh
# quento starts in about the time of any process only while it needs no
# shared library but the C library: libstdc++ alone doubles its start-up.
set -eu
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $needed; do
  case $library in
    libc.so.*) ;;
    *) echo "quento needs $library"; exit 1 ;;
  esac
done
