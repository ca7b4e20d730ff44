#!/usr/bin/env bash
# Checks that includes point down the layers: a unit folder may include its
# own headers and those of the folders below it, never one above.
#   platform, util < log < config < shared, term < present < chat < session
# (present sits on both shared and term: the lists read the node file).
# serial sits on term and below; tests (*_test.cc) may include anything.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
  [util]="util"
  [platform]="platform util"
  [log]="log platform util"
  [config]="config log platform util"
  [shared]="shared config log platform util"
  [term]="term config log platform util"
  [serial]="serial term config log platform util"
  [present]="present shared term config log platform util"
  [chat]="chat present serial term shared config log platform util"
  [session]="session chat present serial term shared config log platform util"
)

status=0
for unit in "${!allowed[@]}"; do
  [ -d "$unit" ] || continue
  while IFS= read -r file; do
    case "$file" in *_test.cc) continue ;; esac
    # Test scaffolding may reach anywhere, as tests do.
    case "$file" in */fake_platform.* | */forwarding_platform.h | *_testing.h) continue ;; esac
    while IFS= read -r included; do
      folder="${included%%/*}"
      if [[ " ${allowed[$unit]} " != *" $folder "* ]]; then
        echo "src/$file includes $included: $folder is not below $unit" >&2
        status=1
      fi
    done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
  done < <(find "$unit" -name '*.h' -o -name '*.cc')
done
if [ "$status" -eq 0 ]; then
  echo "layers: every include points down"
fi
exit "$status"
