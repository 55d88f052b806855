#!/usr/bin/env bash
# The scan record's cost: bench/venue.sh's run (every code scanned at two
# gateways at once, so half of the scans are refused as used) with the
# refusals put on record, and with the same build made with
# -DQELM_BENCH_UNRECORDED_SCANS=ON, which records nothing but admissions.
# Prints both runs' admissions a second and reply p99, and their ratios.
#
#   bench/venue-record.sh [recorded-build-dir [unrecorded-build-dir]]
#
# Both builds are configured (Release) and built when missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
recorded=${1:-$root/build/rel}
unrecorded=${2:-$root/build/rel-unrec}
for b in "$recorded" "$unrecorded"; do
    flag=OFF
    [[ $b == "$unrecorded" ]] && flag=ON
    [[ -f $b/CMakeCache.txt ]] || cmake -S "$root" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQELM_BENCH_UNRECORDED_SCANS=$flag >/dev/null
    cmake --build "$b" --target QelmTcpGate gatesim qelm-venue >/dev/null
done

run() {  # BUILD LABEL: prints "LABEL admissions_per_s p99_ms"
    local out
    out=$(NO_BUILD=1 SHOW_TRAFFIC=0 DRILL_CODES=${DRILL_CODES:-2000} "$root/bench/venue.sh" "$1" 2>&1) ||
        { echo "$out" >&2; exit 1; }
    echo "$out" | grep -E '^(run:|admissions:)' | sed "s/^/  $2 /" >&2
    local rate p99
    rate=$(echo "$out" | sed -n 's/^admissions:.*; \([0-9]*\) admissions\/s;.*/\1/p')
    p99=$(echo "$out" | sed -n 's/^run: .*worst gateway p99 \([0-9.]*\) ms.*/\1/p')
    echo "$2 $rate $p99"
}

# Alternated, so that the machine's other work weighs on both alike.
results=()
for round in 1 2; do
    results+=("$(run "$unrecorded" unrecorded)")
    results+=("$(run "$recorded" recorded)")
done
printf '%s\n' "${results[@]}" | awk '
    { rate[$1] += $2; p99[$1] += $3; n[$1]++ }
    END {
        for (k in n) printf "%s: %.0f admissions/s, reply p99 %.1f ms (mean of %d runs)\n", k, rate[k] / n[k], p99[k] / n[k], n[k]
        printf "recorded/unrecorded: admissions/s %.2f, reply p99 %.2f\n",
               rate["recorded"] / rate["unrecorded"], p99["recorded"] / p99["unrecorded"]
    }'
