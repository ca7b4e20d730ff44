#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting and that the
# committed display files match their sources, and runs every test (unit
# and end-to-end); then the whole suite again under the sanitizers, and
# each fuzz target for a short while.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh --quick    the ordinary build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
scripts/check-format.sh
scripts/make_display_files.py --check
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
if [ "${1:-}" = "--quick" ]; then
  exit 0
fi
scripts/sanitize.sh
scripts/fuzz.sh 10
