#!/usr/bin/env bash
# Builds the doors of an older commit of this repository, for the tests that
# run an older build beside today's in one tree (as a sysop's tree holds
# during an upgrade with callers on).
#   scripts/build-older-door.sh COMMIT DIR
# leaves DIR/natterby and DIR/natterbyf. Without the commit in the clone's
# history (a shallow clone) it says so and builds nothing; the tests that
# need the older door then skip, naming the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$1
out=$2
if [ -x "$out/natterby" ] && [ -x "$out/natterbyf" ] && [ "$(cat "$out/commit" 2>/dev/null)" = "$commit" ]; then
  exit 0
fi
if ! git cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "build-older-door: commit $commit is not in this clone's history; no older door" >&2
  exit 0
fi
src="$out/src"
rm -rf "$out"
mkdir -p "$src"
git archive "$commit" | tar -x -C "$src"
cmake --no-warn-unused-cli -S "$src" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${NB_OLDER_CXX:-g++}" -DCMAKE_C_COMPILER="${NB_OLDER_CC:-gcc}" >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target natterby natterbyf >/dev/null
cp "$out/build/natterby" "$out/build/natterbyf" "$out/"
rm -rf "$src" "$out/build"
echo "$commit" >"$out/commit"
