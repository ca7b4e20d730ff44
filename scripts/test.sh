#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting and runs every
# test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
scripts/check-format.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
