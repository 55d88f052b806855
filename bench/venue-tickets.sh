#!/usr/bin/env bash
# Ticket types in venue mode: four gateways with four gates each on one
# PostgreSQL (synchronous_commit on), as bench/venue.sh runs them.
#
#   bench/venue-tickets.sh [build-dir]
#
# pairs    TICKET_CODES (40,000) codes, each scanned at the entry gates of two
#          gateways at the same moment, once untyped (the lists) and once
#          typed: every code a season ticket (once a day, again only after an
#          exit) under a capacity above the number of codes. Admissions a
#          second of both, and their ratio.
# refused  the typed codes scanned once more, each at one gateway: every entry
#          refused by a rule ("Already inside  "), against a run of as many
#          fresh typed codes, each admitted. Reply p50/p99 of both.
#
# NO_BUILD=1 uses the binaries as they are. Machines shared with other work
# give noisy figures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
GATES=4
FIRST_GATE=10000001
SHOW_TRAFFIC=${SHOW_TRAFFIC:-1}
TICKET_CODES=${TICKET_CODES:-40000}

# shellcheck source=bench/gateway-lib.sh
source "$root/bench/gateway-lib.sh"
# shellcheck source=bench/pg-lib.sh
source "$root/bench/pg-lib.sh"

ports=()
for g in 1 2 3 4; do
    start_gateway "$work/gw$g" '[Gate]' "GateNo=Gateway$g" '[Venue]' "Database=$conninfo" "Gateway=gw$g" \
        "StoreTimeoutMs=2000"
    ports+=("$gateway_port")
done
for _ in $(seq 120); do
    [[ $(sql "SELECT count(*) FROM qelm_gateway" 2>/dev/null || echo 0) -eq 4 ]] && break
    sleep 0.5
done
sql "INSERT INTO qelm_ticket_type (name, entries_per_day, reentry_after_exit, weekdays, gates)
     VALUES ('season', 1, true, 0, '{}');
     UPDATE qelm_capacity SET capacity = ${CAPACITY:-$((4 * TICKET_CODES))}, pool = ${CAPACITY:-$((4 * TICKET_CODES))} WHERE id = 1;"

# codes PREFIX COUNT TABLE: codes PREFIXnnnnnnnnn into qelm_valid (untyped) or
# qelm_ticket (typed); code files for two halves and four quarters.
codes() {
    local prefix=$1 count=$2 table=$3 columns="match_key, code" extra=""
    [[ $table == qelm_ticket ]] && columns="match_key, code, type" && extra=", 'season'"
    sql "INSERT INTO $table ($columns) SELECT convert_to(lower(c), 'UTF8'), convert_to(c, 'UTF8')$extra
         FROM (SELECT '$prefix' || lpad(i::text, 9, '0') AS c FROM generate_series(1, $count) i) s;
         UPDATE qelm_lists SET generation = generation + 1 WHERE id = 1;"
    local part
    for part in 1 2 3 4; do
        awk -v p="$prefix" -v n="$count" -v q="$part" \
            'BEGIN { for (i = (q - 1) * n / 4 + 1; i <= q * n / 4; i++) printf "%s%09d\n", p, i }' >"$work/$prefix-$part.txt"
    done
    cat "$work/$prefix-1.txt" "$work/$prefix-2.txt" >"$work/$prefix-a.txt"
    cat "$work/$prefix-3.txt" "$work/$prefix-4.txt" >"$work/$prefix-b.txt"
    sleep 3  # the gateways load the lists again
}

# scan LABEL PREFIX COUNT MODE: pairs (gateways 1 and 2 over one half, 3 and 4
# over the other, so each code twice at once) or single (each gateway its
# quarter, each code once). Prints the run's admissions a second.
scan() {
    local label=$1 prefix=$2 count=$3 mode=$4 runs=() g file per_gate
    per_gate=$((count / 2 / GATES))
    [[ $mode == single ]] && per_gate=$((count / 4 / GATES))
    local start end
    start=$(date +%s.%N)
    for g in 1 2 3 4; do
        file=$work/$prefix-$g.txt
        if [[ $mode == pairs ]]; then
            file=$work/$prefix-a.txt
            [[ $g -gt 2 ]] && file=$work/$prefix-b.txt
        fi
        "$gatesim" --load -p "${ports[$((g - 1))]}" -g "$((FIRST_GATE + 10 * g))" -n "$GATES" -m "$per_gate" \
            --warmup 0 --timeout 10000 --kind once --codes "$file" --label "$label-gw$g" \
            --admitted-log "$work/$label-admitted.txt" >>"$work/results" 2>"$work/$label-gw$g.err" &
        runs+=("$!")
    done
    for g in "${runs[@]}"; do wait "$g" || true; done
    end=$(date +%s.%N)
    touch "$work/$label-admitted.txt"
    local opened
    opened=$(wc -l <"$work/$label-admitted.txt")
    awk -v l="$label" -v o="$opened" -v s="$start" -v e="$end" '$0 ~ "^label=" l "-" {
            for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
            n += v["count"]; if (v["p50_us"] > p50) p50 = v["p50_us"]; if (v["p99_us"] > p99) p99 = v["p99_us"]
        } END { printf "%s: %d replies, %d gates opened, %.0f admissions/s, %.0f replies/s, worst gateway p50 %.2f ms, p99 %.2f ms\n",
                       l, n, o, o / (e - s), n / (e - s), p50 / 1000, p99 / 1000 }' "$work/results"
}

echo "== pairs: $TICKET_CODES codes, each at two gateways at once"
codes U "$TICKET_CODES" qelm_valid
untyped=$(scan untyped U "$TICKET_CODES" pairs)
echo "$untyped"
codes T "$TICKET_CODES" qelm_ticket
typed=$(scan typed T "$TICKET_CODES" pairs)
echo "$typed"
rate() { sed -n 's/.* \([0-9]*\) admissions\/s.*/\1/p' <<<"$1"; }
awk -v u="$(rate "$untyped")" -v t="$(rate "$typed")" 'BEGIN { printf "typed / untyped admissions a second: %.2f\n", t / u }'
echo "places: $(sql "SELECT capacity, pool, (SELECT coalesce(sum(places), 0) FROM qelm_lease),
    taken + (SELECT coalesce(sum(taken), 0) FROM qelm_lease) FROM qelm_capacity")" "(capacity, pool, leased, taken)"

echo "== refused against admitted: $TICKET_CODES codes each, each at one gateway"
scan refused T "$TICKET_CODES" single
codes F "$TICKET_CODES" qelm_ticket
scan admitted F "$TICKET_CODES" single
[[ -n ${KEEP_WORK:-} ]] && cp "$pg_dir/server.log" "$work/" || true
