#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# in build/fuzz and runs each from a copy of its seed corpus; fails on any crash,
# leak, timeout or sanitizer report.
#   scripts/fuzz.sh [--seconds N | --runs N] [--keep DIR] [target...]
# Defaults: 20 s per target, every target, the grown corpus thrown away.
# --keep DIR leaves each target's grown corpus and any crash input in DIR/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=20)
keep=
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

scripts/install-deps.sh --test
dir=build/fuzz
# -O1 with debug lines: fast enough to fuzz, reports still point at source lines.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DQELM_FUZZ=ON -DQELM_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < "$dir/tests/fuzz/targets.txt"
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# Files the targets write go to memory where there is some: list saves sync to disk.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=()
for t in "${targets[@]}"; do
  out=${keep:+$keep/$t}
  out=${out:-$work/$t}
  mkdir -p "$out/corpus"
  cp -r "tests/fuzz/corpus/$t/." "$out/corpus/"
  echo "== fuzz_$t"
  if "$dir/tests/fuzz/fuzz_$t" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$out/" "$out/corpus" >"$out/log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$out/log" || true
  else
    tail -n 60 "$out/log"
    if [ -z "$keep" ]; then
      mkdir -p build/fuzz-crashes
      cp "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* build/fuzz-crashes/ 2>/dev/null || true
      echo "fuzz_$t failed; its inputs are in build/fuzz-crashes/"
    fi
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
