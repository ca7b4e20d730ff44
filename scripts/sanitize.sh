#!/usr/bin/env bash
# Builds everything with clang 19, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (the fuzz targets' build, so
# that one build serves both) and runs every test there: any report fails
# its test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build-sanitized.sh
cd build-fuzz
# The tests labelled `unsanitized` are left to the ordinary run: the console
# tests that crash on purpose or meet libtinfo's own leaks, and the ones the
# end-to-end tests' CMakeLists names with the reason.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE unsanitized
