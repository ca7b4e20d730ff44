#!/usr/bin/env bash
# Configures and builds Natterby into build/ (warnings are errors): every
# target, or only the TARGETs named, each with what it needs.
#   scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATTERBY_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" ${1:+--target "$@"}
