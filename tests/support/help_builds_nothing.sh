#!/usr/bin/env bash
# ./test.sh --help, ./setup.sh --help and tools/debian/make_deb --help (and -h) print their help
# and end with 0 without building or installing anything: cmake, ctest, ninja, apt-get, sudo and
# dpkg-deb are stand-ins here that say so and fail when they are called.
set -u
repo="$1"
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
for tool in cmake ctest ninja apt-get sudo dpkg-deb; do
  printf '#!/bin/sh\necho "%s was called" >&2\nexit 97\n' "$tool" > "$stub/$tool"
  chmod +x "$stub/$tool"
done
status=0
for script in test.sh setup.sh tools/debian/make_deb tools/debian/check_deb; do
  for flag in --help -h; do
    out=$(PATH="$stub:$PATH" BUILD_DIR="$stub/build" DEB_DIR="$stub/build" "$repo/$script" "$flag" 2>&1)
    rc=$?
    if [[ $rc -ne 0 || "$out" != Usage:* || "$out" == *"was called"* || -e "$stub/build" ]]; then
      echo "$script $flag: exit $rc:"
      echo "$out"
      status=1
    fi
  done
done
exit $status
