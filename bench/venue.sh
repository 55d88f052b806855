#!/usr/bin/env bash
# Venue mode: four gateways with four gates each share one PostgreSQL on this
# machine (synchronous_commit on). Every code is scanned at the entry gates of
# two gateways at the same moment (gatesim runs in pairs over the same code
# file, each code once per run).
#
#   bench/venue.sh [build-dir]
#
# run    VENUE_CODES (100,000) codes: admissions (must be exactly one per code)
#        and "QRCode have used" replies, admissions a second, reply p50/p99/max.
# drill  DRILL_CODES (40,000) more codes; the database is stopped at once
#        (pg_ctl stop -m immediate) OUTAGE_AT seconds into the run and started
#        OUTAGE_FOR seconds later. Every gate must be answered (reply p99 and
#        max over the whole run), every admission a gate was told of must be in
#        the store after the restart, and the conflicts recorded must equal the
#        codes that opened twice.
#
# base   PostgreSQL's own rate for the same entry statement and the same
#        work: BASE_CODES (100,000) more codes, each entered twice in a row
#        (the second "used") from 16 pgbench clients on the same server,
#        against the gateways' admissions a second above.
#
# NO_BUILD=1 uses the binaries as they are; RUN_ONLY=1 stops after the run.
# Machines shared with other work give noisy figures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
GATES=4
FIRST_GATE=10000001
SHOW_TRAFFIC=${SHOW_TRAFFIC:-1}
VENUE_CODES=${VENUE_CODES:-100000}
DRILL_CODES=${DRILL_CODES:-40000}
BASE_CODES=${BASE_CODES:-100000}
OUTAGE_AT=${OUTAGE_AT:-3}
OUTAGE_FOR=${OUTAGE_FOR:-4}
STORE_TIMEOUT_MS=${STORE_TIMEOUT_MS:-300}

# shellcheck source=bench/gateway-lib.sh
source "$root/bench/gateway-lib.sh"

# shellcheck source=bench/pg-lib.sh
source "$root/bench/pg-lib.sh"

# Four gateways; the first to start makes the schema.
ports=()
for g in 1 2 3 4; do
    start_gateway "$work/gw$g" '[Gate]' "GateNo=Gateway$g" '[Venue]' "Database=$conninfo" \
        "StoreTimeoutMs=$STORE_TIMEOUT_MS"
    ports+=("$gateway_port")
done
for _ in $(seq 120); do
    [[ $(sql "SELECT count(*) FROM qelm_gateway" 2>/dev/null || echo 0) -eq 4 ]] && break
    sleep 0.5
done

# import PREFIX COUNT: codes PREFIXnnnnnnnnn into the store; two code files for the two pairs of gateways.
import() {
    local prefix=$1 count=$2
    sql "INSERT INTO qelm_valid (match_key, code)
         SELECT convert_to(lower(c), 'UTF8'), convert_to(c, 'UTF8')
         FROM (SELECT '$prefix' || lpad(i::text, 9, '0') AS c FROM generate_series(1, $count) i) s;
         UPDATE qelm_lists SET generation = generation + 1 WHERE id = 1;"
    awk -v p="$prefix" -v n="$count" 'BEGIN { for (i = 1; i <= n / 2; i++) printf "%s%09d\n", p, i }' >"$work/$prefix-a.txt"
    awk -v p="$prefix" -v n="$count" 'BEGIN { for (i = n / 2 + 1; i <= n; i++) printf "%s%09d\n", p, i }' >"$work/$prefix-b.txt"
    sleep 3  # the gateways load the lists again
}

# scan LABEL PREFIX COUNT: four gatesim runs at once, gateways 1 and 2 over one half, 3 and 4 over the other.
scan() {
    local label=$1 prefix=$2 count=$3 per_gate=$(($3 / 2 / GATES)) runs=() g half
    for g in 1 2 3 4; do
        half=a
        [[ $g -gt 2 ]] && half=b
        "$gatesim" --load -p "${ports[$((g - 1))]}" -g "$((FIRST_GATE + 10 * g))" -n "$GATES" -m "$per_gate" \
            --warmup 0 --timeout 10000 --kind once --codes "$work/$prefix-$half.txt" --label "$label-gw$g" \
            --admitted-log "$work/$label-admitted.txt" >>"$work/results" 2>"$work/$label-gw$g.err" &
        runs+=("$!")
    done
    for g in "${runs[@]}"; do wait "$g" || true; done
}

report() {  # LABEL
    grep "^label=$1-" "$work/results"
    awk -v l="$1" '$0 ~ "^label=" l "-" {
            for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
            n += v["count"]; rps += v["rps"]; if (v["p50_us"] > p50) p50 = v["p50_us"]
            if (v["p99_us"] > p99) p99 = v["p99_us"]; if (v["max_us"] > mx) mx = v["max_us"]
        } END { printf "%s: %d replies, %.0f replies/s in all, worst gateway p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                       l, n, rps, p50 / 1000, p99 / 1000, mx / 1000 }' \
        "$work/results"
}

# Waits until every gateway's journal is uploaded (its file empty); sets waiting.
uploaded() {
    for _ in $(seq 120); do
        waiting=$( (cat "$work"/gw*/Venue/journal.txt 2>/dev/null || true) | wc -l)
        [[ $waiting -eq 0 ]] && return
        sleep 0.5
    done
}

echo "== venue run: 4 gateways x $GATES gates, $VENUE_CODES codes, each scanned at two gateways at once"
import V "$VENUE_CODES"
wal_before=$(sql "SELECT pg_current_wal_lsn() || ' ' || wal_sync FROM pg_stat_wal")
start=$(date +%s.%N)
scan run V "$VENUE_CODES"
end=$(date +%s.%N)
wal_after=$(sql "SELECT pg_current_wal_lsn() || ' ' || wal_sync FROM pg_stat_wal")
report run
uploaded
opened=$(wc -l <"$work/run-admitted.txt")
admissions=$(sql "SELECT count(*) FROM qelm_admission WHERE code::text LIKE '\\\\x56%'")
awk -v o="$opened" -v a="$admissions" -v n="$VENUE_CODES" -v s="$start" -v e="$end" -v w="$waiting" \
    -v off="$(sql "SELECT count(*) FROM qelm_admission WHERE offline")" 'BEGIN {
    printf "admissions: %d gates opened, %d in the store (%d of them made offline), %d expected; \"used\" replies: %d; %.0f admissions/s; journal lines waiting: %d\n",
           o, a, off, n, 2 * n - o, a / (e - s), w }'
# The server's log over the run: what each admission cost it (the refusals' record included).
sql "SELECT pg_wal_lsn_diff('${wal_after% *}', '${wal_before% *}')::bigint || ' ' || (${wal_after#* } - ${wal_before#* })" |
    awk -v a="$admissions" '{ printf "wal: %.1f MB written, %.0f bytes and %.2f flushes an admission\n", $1 / 1e6, $1 / a, $2 / a }'
# The refusals recorded by now (none in a build made with -DQELM_BENCH_UNRECORDED_SCANS=ON).
echo "scans on record: $(sql "SELECT count(*) FROM qelm_scan")"
[[ ${RUN_ONLY:-0} == 1 ]] && exit 0

echo "== baseline: the entry statement from 16 pgbench clients, $BASE_CODES codes twice each"
import B "$BASE_CODES"
sql "CREATE SEQUENCE IF NOT EXISTS bench_code"
# The gateways' entry statement, its parameters made in the statement: two
# clients in turn take the same code, as two gateways scan it at once.
cat >"$work/entry.sql" <<'SQL'
WITH p AS (SELECT convert_to(lower(c), 'UTF8') AS k, convert_to(c, 'UTF8') AS c, current_date AS d, gen_random_uuid()::text AS n
           FROM (SELECT 'B' || lpad(((nextval('bench_code') + 1) / 2)::text, 9, '0') AS c) s),
 src AS (DELETE FROM qelm_valid WHERE match_key = (SELECT k FROM p)
   AND NOT EXISTS (SELECT 1 FROM qelm_used WHERE day = (SELECT d FROM p) AND match_key = (SELECT k FROM p)) RETURNING 1),
 used AS (INSERT INTO qelm_used (day, match_key, code, nonce) SELECT d, k, c, n FROM p, src
   ON CONFLICT (day, match_key) DO NOTHING),
 adm AS (INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back, gate_no)
   SELECT n, d, now(), 'pgbench', 'A', '00000000', 'entry', c, k, true, false, 'pgbench' FROM p, src ON CONFLICT (nonce) DO NOTHING)
SELECT EXISTS (SELECT 1 FROM src) AS admitted,
 EXISTS (SELECT 1 FROM qelm_used WHERE day = (SELECT d FROM p) AND match_key = (SELECT k FROM p)) AS used_before,
 EXISTS (SELECT 1 FROM qelm_valid WHERE match_key = (SELECT k FROM p)) AS valid_before;
SQL
base_start=$(date +%s.%N)
pgbench -n -M prepared -c 16 -j 4 -t "$((2 * BASE_CODES / 16))" -f "$work/entry.sql" -d "$conninfo" >"$work/pgbench.out" 2>&1 ||
    { cat "$work/pgbench.out" >&2; exit 1; }
base_end=$(date +%s.%N)
base=$(sql "SELECT count(*) FROM qelm_admission WHERE gateway = 'pgbench'")
gateway_rate=$(awk -v a="$admissions" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", a / (e - s) }')
awk -v b="$base" -v s="$base_start" -v e="$base_end" -v g="$gateway_rate" 'BEGIN {
    r = b / (e - s); printf "pgbench: %d admissions, %.0f admissions/s; the gateways: %d admissions/s, %.2f of it\n", b, r, g, g / r }'

echo "== offline drill: $DRILL_CODES codes; the database stopped ${OUTAGE_AT} s into the run for ${OUTAGE_FOR} s"
import D "$DRILL_CODES"
( sleep "$OUTAGE_AT"; pg_stop; sleep "$OUTAGE_FOR"; pg_start ) &
outage=$!
scan drill D "$DRILL_CODES"
wait "$outage"
report drill
uploaded
told=$(cut -f1 "$work/drill-admitted.txt" | sort -u | wc -l)
twice=$(cut -f1 "$work/drill-admitted.txt" | sort | uniq -d | wc -l)
stored=$(sql "SELECT count(DISTINCT code) FROM qelm_admission WHERE code::text LIKE '\\\\x44%'")
conflicts=$(sql "SELECT count(*) FROM qelm_conflict WHERE code::text LIKE '\\\\x44%'")
offline=$(sql "SELECT count(*) FROM qelm_admission WHERE offline AND code::text LIKE '\\\\x44%'")
echo "journal lines still waiting: $waiting"
echo "codes a gate opened for: $told; of them in the store: $stored; opened twice: $twice; conflicts recorded: $conflicts; admissions made offline: $offline"
