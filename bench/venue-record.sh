#!/usr/bin/env bash
# The scan record's cost: bench/venue.sh's run (every code scanned at two
# gateways at once, so half of the scans are refused as used) with the
# refusals put on record, and with the same build made with
# -DQELM_BENCH_UNRECORDED_SCANS=ON, which records nothing but admissions.
# ROUNDS (5) runs of each, alternated so that the machine's other work weighs
# on both alike; prints each run, then per build the medians of admissions a
# second, reply p50 and p99 (the worst gateway's), the server's log bytes an
# admission, and the recorded build's ratios to the unrecorded one.
#
#   bench/venue-record.sh [recorded-build-dir [unrecorded-build-dir]]
#
# Both builds are configured (Release) and built when missing.
#
# Figures (2026-12-30, 15 cores shared with three other builds and test runs;
# the same build varies by up to 2x from run to run while they run, so only
# runs in quiet spells, side by side, tell 10 % apart):
#
#   ROUNDS=3, quiet, as built now (batches of 100   adm/s   p50 ms  p99 ms  log B/adm
#   every 20 ms, committed without waiting):
#   unrecorded (medians)                            7161    1.0     1.9     1005
#   recorded   (medians)                            6947    1.0     2.1     1639
#   recorded/unrecorded                             0.97    1.00    1.11
#   (the three pairs: 1.13, 0.80, 0.97 of the admissions/s)
#
#   Batches (quiet rounds, one build):             adm/s  ratio  p99 ms
#   round 1: unrecorded                             8675   1.00   1.5
#            1000 every 150 ms (as before)          7746   0.89   2.0
#            250 every 50 ms                        7964   0.92   1.8
#            100 every 20 ms                        8207   0.95   1.7
#   round 2: unrecorded                             8446   1.00   1.6
#            100 every 20 ms                        7893   0.93   1.8
#            the same, synchronous_commit off       8393   0.99   1.7
#   round 3: unrecorded                            10134   1.00   1.3
#            100 every 20 ms                        8378   0.83   1.7
#            the same, synchronous_commit off       9508   0.94   1.5
#
# The record costs the server 630 log bytes a refusal (1005 -> 1639 bytes an
# admission, half the scans refused), the same flushes an admission (0.43),
# and on the gateway less than 1 % of its CPU samples (perf). The gates'
# commits write the batches' log before their own, so large batches show in
# their replies, and many small batches that each waited for their own flush
# added flushes. A build that sent "SELECT 1" instead of each batch kept 1.01
# of the unrecorded admissions/s (medians of 3 busy runs). Tried and not
# kept: no index but the nonce's (1389 instead of 1638 bytes an admission, no
# change seen through the noise of 3 busy runs; history, report, export and
# prune need theirs); a BRIN index on the day instead of the btree (0.47 of 3
# busy runs, the record falling behind; and prune's batches would read the
# day's pages again each time).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
recorded=${1:-$root/build/rel}
unrecorded=${2:-$root/build/rel-unrec}
ROUNDS=${ROUNDS:-5}
for b in "$recorded" "$unrecorded"; do
    flag=OFF
    [[ $b == "$unrecorded" ]] && flag=ON
    [[ -f $b/CMakeCache.txt ]] || cmake -S "$root" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQELM_BENCH_UNRECORDED_SCANS=$flag >/dev/null
    cmake --build "$b" --target QelmTcpGate gatesim qelm-venue >/dev/null
done

run() {  # BUILD LABEL: prints "LABEL admissions_per_s p50_ms p99_ms wal_bytes_per_admission"
    local out
    out=$(NO_BUILD=1 RUN_ONLY=1 SHOW_TRAFFIC=0 "$root/bench/venue.sh" "$1" 2>&1) || { echo "$out" >&2; exit 1; }
    echo "$out" | grep -E '^(run|admissions|wal|scans on record):' | sed "s/^/  $2 /" >&2
    echo "$2 $(echo "$out" | sed -n 's/^admissions:.*; \([0-9]*\) admissions\/s;.*/\1/p')" \
        "$(echo "$out" | sed -n 's/^run: .*p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms.*/\1 \2/p')" \
        "$(echo "$out" | sed -n 's/^wal: .*written, \([0-9]*\) bytes.*/\1/p')"
}

results=()
for _ in $(seq "$ROUNDS"); do
    results+=("$(run "$unrecorded" unrecorded)")
    results+=("$(run "$recorded" recorded)")
done
printf '%s\n' "${results[@]}" | awk '
    function median(list,   v, k, i, j, t) {
        k = split(list, v, " ")
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    { for (f = 2; f <= 5; f++) col[$1, f] = col[$1, f] " " $f; n[$1]++ }
    END {
        for (k in n) {
            for (f = 2; f <= 5; f++) m[k, f] = median(col[k, f])
            printf "%s: %.0f admissions/s, reply p50 %.1f ms, p99 %.1f ms, %.0f log bytes an admission (medians of %d runs)\n",
                   k, m[k, 2], m[k, 3], m[k, 4], m[k, 5], n[k]
        }
        printf "recorded/unrecorded: admissions/s %.2f, reply p50 %.2f, p99 %.2f\n", m["recorded", 2] / m["unrecorded", 2],
               m["recorded", 3] / m["unrecorded", 3], m["recorded", 4] / m["unrecorded", 4]
    }'
