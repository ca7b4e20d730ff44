#!/usr/bin/env bash
# Runs scripts/check-layers.sh on small trees of one file each and checks
# what it lets through and what it refuses.
set -euo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/scripts/check-layers.sh"

layers='util
platform util
platform/posix platform
platform/line platform
platform/console platform/posix platform/line
platform/pc platform
platform/testing platform/console platform/pc
serial platform/pc
serial/uart serial
session serial platform/console'

# expected  file                          includes
cases='pass  platform/console/a.cc          platform/posix/b.h
pass  platform/console/a.cc          platform/platform.h
fail  platform/posix/b.cc            platform/console/a.h
fail  platform/platform.h            platform/posix/b.h
fail  platform/pc/c.cc               platform/line/d.h
pass  platform/testing/fake.cc       platform/pc/c.h
fail  platform/testing/fake.cc       session/s.h
fail  session/s.cc                   platform/testing/fake.h
pass  session/s_test.cc              platform/testing/fake.h
pass  session/s_testing.h            platform/testing/fake.h
pass  session/s_main.cc              serial/uart/u.h
fail  session/s_main.cc              platform/testing/fake.h
fail  serial/p.cc                    serial/uart/u.h
pass  serial/uart/u.cc               serial/p.h
fail  platform/extra/e.cc            platform/platform.h'

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0
while read -r expected file included; do
  rm -rf "$tree"/*
  mkdir -p "$tree/scripts" "$tree/src/$(dirname "$file")"
  cp "$check" "$tree/scripts/"
  echo "$layers" >"$tree/src/layers.txt"
  echo "#include \"$included\"" >"$tree/src/$file"
  if "$tree/scripts/check-layers.sh" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "$file including $included: expected $expected, got $got" >&2
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "check-layers: every case as expected"
exit "$failures"
