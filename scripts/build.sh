#!/usr/bin/env bash
# Configures and builds Natterby into build/ (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATTERBY_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
