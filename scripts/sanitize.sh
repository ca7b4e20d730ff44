#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ (warnings are errors, any report stops the program)
# and runs every test there. Slower than scripts/test.sh; not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DNATTERBY_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
cd build-sanitize
# Left to the ordinary run: the console tests that crash on purpose or meet
# libtinfo's own leaks, and the one under a 2 GB address-space limit, in
# which the sanitizers cannot map their shadow memory.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j"$(nproc)" --timeout 600 -E "SignalOrCrashLeavesTerminalSane|UnknownTerminalTypeStaysHeadless|WithinAMemoryLimit"
