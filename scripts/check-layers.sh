#!/usr/bin/env bash
# Checks that includes point down the layers: a unit folder may include its
# own headers and those of the folders below it, never one above or beside
# it. The folders and what each builds on come from src/layers.txt, from
# which CMake also links the libraries. A sub-folder (serial/uart,
# platform/console) is a unit of its own: it reaches its parent, and its
# parent reaches it, only where a line says so. Tests (*_test.cc) and the
# helpers beside them (*_testing.h) may include anything; the fakes are a
# unit of their own (platform/testing) on top of the rest of the host layer,
# which nothing else builds on. An entry point (*_main.cc) picks the
# libraries its program links (a door links one serial driver), so it may
# include any unit but the fakes.
# On success it draws the layers, highest first, with their files.
set -euo pipefail
cd "$(dirname "$0")/../src"

# What each folder may include: itself and, through what it builds on,
# every folder below it.
declare -A allowed=() below_of=()
units=()
fakes=platform/testing
while read -r folder below; do
  reach=" $folder "
  for dep in $below; do
    if [ -z "${allowed[$dep]:-}" ]; then
      echo "layers.txt: $folder builds on $dep, which no line above it names" >&2
      exit 1
    fi
    for name in ${allowed[$dep]}; do
      [[ "$reach" == *" $name "* ]] || reach+="$name "
    done
  done
  allowed[$folder]="$(echo $reach)"
  below_of[$folder]="$below"
  units+=("$folder")
done < <(grep '^[a-z]' layers.txt)
programs=" ${units[*]} "
programs="${programs/ $fakes / }"

files_in() {
  find "$1" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cc' \)
}

status=0
# A folder of sources that no line names would be built by nothing and
# checked by nothing.
while IFS= read -r folder; do
  if [ -z "${allowed[$folder]:-}" ]; then
    echo "src/$folder is not in layers.txt" >&2
    status=1
  fi
done < <(find . -type f \( -name '*.h' -o -name '*.cc' \) -printf '%h\n' | sed 's|^\./||' | sort -u)

for unit in "${units[@]}"; do
  [ -d "$unit" ] || continue
  while IFS= read -r file; do
    case "$file" in *_test.cc | *_testing.h) continue ;; esac
    reach="${allowed[$unit]}"
    [[ "$file" == *_main.cc ]] && reach="$programs"
    while IFS= read -r included; do
      folder="${included%/*}"
      if [[ " $reach " != *" $folder "* ]]; then
        echo "src/$file includes $included: $folder is not below $unit" >&2
        status=1
      fi
    done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
  done < <(files_in "$unit")
done
if [ "$status" -eq 0 ]; then
  for ((i = ${#units[@]} - 1; i >= 0; --i)); do
    unit="${units[$i]}"
    count=0
    [ -d "$unit" ] && count="$(files_in "$unit" | wc -l)"
    line="$(printf '%-18s %3d files' "$unit" "$count")"
    [ -n "${below_of[$unit]}" ] && line+="  on ${below_of[$unit]}"
    echo "$line"
  done
  echo "layers: every include points down"
fi
exit "$status"
