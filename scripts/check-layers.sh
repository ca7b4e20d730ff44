#!/usr/bin/env bash
# Checks that includes point down the layers: a unit folder may include its
# own headers and those of the folders below it, never one above. The
# folders and what each builds on come from src/layers.txt, from which CMake
# also links the libraries; tests (*_test.cc) and test scaffolding may
# include anything.
set -euo pipefail
cd "$(dirname "$0")/../src"

# What each top folder may include: itself and, through what it builds on,
# every folder below it. Sub-folders (serial/uart) belong to their top folder.
declare -A allowed=()
while read -r folder below; do
  unit="${folder%%/*}"
  reach=" ${allowed[$unit]:-$unit} "
  for dep in $below; do
    dep="${dep%%/*}"
    [ "$dep" = "$unit" ] && continue
    for name in ${allowed[$dep]}; do
      [[ "$reach" == *" $name "* ]] || reach+="$name "
    done
  done
  allowed[$unit]="$(echo $reach)"
done < <(grep '^[a-z]' layers.txt)

status=0
for unit in "${!allowed[@]}"; do
  [ -d "$unit" ] || continue
  while IFS= read -r file; do
    case "$file" in *_test.cc) continue ;; esac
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
