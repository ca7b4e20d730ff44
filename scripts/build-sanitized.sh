#!/usr/bin/env bash
# Builds with clang 19 and AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer's coverage into build-fuzz/: the given targets, or everything
# (the whole test suite and the fuzz targets).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATTERBY_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 >/dev/null
if [ $# -eq 0 ]; then
  cmake --build build-fuzz -j"$(nproc)"
else
  cmake --build build-fuzz -j"$(nproc)" --target "$@"
fi
