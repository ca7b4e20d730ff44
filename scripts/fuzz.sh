#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 19, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each one for the
# given number of seconds, from its seed corpus in tests/fuzz/corpus/.
# Inputs that found new paths gather in build-fuzz/corpus/<target>; a crash
# stops the run with its input in build-fuzz/findings/.
#
#   scripts/fuzz.sh [seconds per target, default 20] [target ...]
#   scripts/fuzz.sh 3600            # the long run: an hour for each target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
scripts/setup.sh
scripts/build-sanitized.sh fuzz_targets
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(grep '^[a-z]' tests/fuzz/targets.txt)
fi
mkdir -p build-fuzz/findings
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  extra=()
  if [ -f "tests/fuzz/$target.dict" ]; then
    extra+=("-dict=tests/fuzz/$target.dict")
  fi
  echo "fuzz_$target: $seconds s"
  build-fuzz/tests/fuzz/"fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" "${extra[@]}" \
    "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target" 2>&1 |
    grep -E "^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==|SUMMARY|INFO: Seed)" || true
  if ls "build-fuzz/findings/$target-"* >/dev/null 2>&1; then
    echo "fuzz_$target found a fault: build-fuzz/findings/"
    exit 1
  fi
done
