#!/usr/bin/env bash
# Runs every fuzz target (or those named) for as long as asked, one after another.
#   tools/fuzz-long.sh SECONDS [target...]       time per target
#   tools/fuzz-long.sh --runs N [target...]      executions per target
# The grown corpora and any failing inputs stay in build/fuzz-long/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --runs ]; then
  limit=(--runs "$2"); shift 2
elif [ -n "${1:-}" ]; then
  limit=(--seconds "$1"); shift
else
  echo "usage: $0 SECONDS|--runs N [target...]" >&2
  exit 2
fi
# A smaller quarantine than AddressSanitizer's 256 MB: over millions of runs its
# recycled chunks otherwise fragment the heap until the RSS limit reads as a leak
# (the code-list target's resident memory stays flat at ~60 MB without it).
# Allocation stacks two frames deep make each run about a quarter faster; a
# finding is replayed with full stacks by running the target on its input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=32:malloc_context_size=2}
exec scripts/fuzz.sh "${limit[@]}" --keep build/fuzz-long "$@"
