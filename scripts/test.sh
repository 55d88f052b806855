#!/usr/bin/env bash
# Installs every missing package that building and testing need, in one step;
# builds the gateway and its tests twice (plain, and
# with AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test; then
# the tests of the threads beside the loop once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for variant in debug sanitize; do
  dir=build/test-$variant
  extra=()
  [ "$variant" = sanitize ] && extra=(-DQELM_SANITIZE=ON)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELM_WERROR=ON "${extra[@]}"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 120
done

# The list writer, the list loader and the venue's loader are the threads
# beside the event loop that core code starts: the tests that drive them run
# under ThreadSanitizer too.
dir=build/test-thread
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELM_TSAN=ON -DQELM_WERROR=ON
cmake --build "$dir" -j "$jobs" --target test_admission test_venue
# The venue's tests run pg_ctl and initdb (QProcess forks the threaded test).
export TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$PWD/tests/tsan-suppressions.txt"
"$dir/tests/test_admission" --gtest_filter='ListWriter*:AdmissionLists*:CodeLife*'
"$dir/tests/test_venue" --gtest_filter='*Load*'

scripts/check-package.sh
scripts/fuzz.sh
