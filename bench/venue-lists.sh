#!/usr/bin/env bash
# Venue mode with large shared lists: one gateway over a store of VENUE_CODES
# (1,000,000) valid codes, one gate sending time requests in a closed loop
# (gatesim --load) while the gateway
#   start   has just started with the store up (the run begins as soon as its
#           listener answers);
#   import  takes in an import of IMPORT_CODES (1,000) more codes (qelm-venue
#           import, the build's own);
#   back    loads the lists again on its way back online: the database is
#           stopped at once and started again OUTAGE_FOR seconds later.
# Each run prints gatesim's line and how much longer than the median the
# slowest reply waited; no reply should wait more than 50 ms longer.
#
#   bench/venue-lists.sh [build-dir] [baseline-build-dir]
#
# With a baseline (another build, e.g. of the main branch: its QelmTcpGate,
# gatesim and qelm-venue) the same runs go against it first, on the same
# server, each build over a store made afresh. NO_BUILD=1 uses the binaries as
# they are. Machines shared with other work give noisy figures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
baseline=${2:-}
GATES=1
FIRST_GATE=10000001
SHOW_TRAFFIC=${SHOW_TRAFFIC:-0}
KEEP_OUTPUT=1  # the pane lines show when the store went offline and came back
VENUE_CODES=${VENUE_CODES:-1000000}
IMPORT_CODES=${IMPORT_CODES:-1000}
REQUESTS=${REQUESTS:-200000}
OUTAGE_FOR=${OUTAGE_FOR:-1}

# shellcheck source=bench/gateway-lib.sh
source "$root/bench/gateway-lib.sh"
if [[ ${NO_BUILD:-0} != 1 ]]; then
    cmake --build "$build" --target qelm-venue >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
fi
# shellcheck source=bench/pg-lib.sh
source "$root/bench/pg-lib.sh"

awk -v n="$IMPORT_CODES" 'BEGIN { print "Valid QRCode List"; for (i = 1; i <= n; i++) printf "N%09d\n", i }' \
    >"$work/import.txt"

# run LABEL [ACTION...]: the gate's closed loop on the gateway; the action, if
# any, runs alongside it, a second after its start.
run() {
    local label=$1 loop
    shift
    "$gatesim" --load -p "$gateway_port" -g "$FIRST_GATE" -n 1 -m "$REQUESTS" --warmup 100 --timeout 10000 \
        --label "$label" >"$work/$label.out" &
    loop=$!
    if [[ $# -gt 0 ]]; then
        sleep 1
        "$@"
        kill -0 "$loop" 2>/dev/null || echo "  ($label: the gate's run ended before its action did: raise REQUESTS)"
    fi
    wait "$loop" || true
    awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf "%s  max-p50=%.1f ms\n", $0, (v["max_us"] - v["p50_us"]) / 1000 }' "$work/$label.out"
}

onlines() { grep -c -e "--Venue store online" "$gateway_dir/stdout.txt" || true; }
# The import, and the time the gateway takes to follow it (twice a second).
import_codes() { "$tool" --db "$conninfo" import --qr "$work/import.txt"; sleep 1; }
# The database down and up again, until the gateway is back online with the lists loaded again.
outage() {
    local before
    before=$(onlines)
    pg_stop
    sleep "$OUTAGE_FOR"
    pg_start
    for _ in $(seq 300); do
        [[ $(onlines) -gt $before ]] && return
        sleep 0.1
    done
    echo "  (the gateway did not come back online)"
}

# bench_build NAME BUILD-DIR: a fresh store of VENUE_CODES codes, a gateway of that build, the three runs.
bench_build() {
    local name=$1 dir=$2
    tool=$2/tools/venue/qelm-venue
    gateway_dir=$work/$name
    gateway_bin=$dir/src/app/QelmTcpGate
    gatesim=$dir/tools/gatesim/gatesim
    sql "SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public;" >/dev/null
    "$tool" --db "$conninfo" init >/dev/null
    sql "INSERT INTO qelm_valid (match_key, code)
         SELECT convert_to(lower(c), 'UTF8'), convert_to(c, 'UTF8')
         FROM (SELECT 'V' || lpad(i::text, 9, '0') AS c FROM generate_series(1, $VENUE_CODES) i) s;
         ANALYZE;"
    echo "== $name ($dir): $VENUE_CODES codes in the store"
    start_gateway "$gateway_dir" '[Gate]' "GateNo=$name" '[Venue]' "Database=$conninfo"
    [[ $(onlines) -eq 0 ]] && echo "  (the start run begins while the gateway loads the lists)"
    run "$name-start"
    for _ in $(seq 120); do
        [[ $(sql "SELECT count(*) FROM qelm_gateway") -ge 1 ]] && break
        sleep 0.5
    done
    run "$name-import" import_codes
    run "$name-back" outage
    echo "  the gateway's pane lines about the store:"
    grep -h -e "--Venue store" "$work/$name/stdout.txt" | tail -4 | sed 's/^/    /' || true
    stop "$gateway_pid"
}

[[ -n $baseline ]] && bench_build baseline "$baseline"
bench_build this "$build"
