#!/usr/bin/env bash
# qelm-venue history of one code with SCANS (10,000,000) scans in the store:
# the scans spread over 30 days, 1,000,000 codes, one in ten an admission.
# Prints the plan of the history statement (EXPLAIN ANALYZE) and the median
# of five runs of `qelm-venue history` itself.
#
#   bench/history.sh [build-dir]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
SCANS=${SCANS:-10000000}
tool=$build/tools/venue/qelm-venue
[[ -n ${NO_BUILD:-} ]] || cmake --build "$build" --target qelm-venue >/dev/null

# Nothing of gateway-lib.sh runs here: pg-lib.sh's exit trap has nothing else to end.
cleanup() { :; }
# shellcheck source=bench/pg-lib.sh
source "$root/bench/pg-lib.sh"

"$tool" --db "$conninfo" init >/dev/null
# Codes HIST0000000..HIST0999999; the match key is the lower-case code.
sql "INSERT INTO qelm_scan (nonce, day, at, gateway, gate_no, gate, serial, kind, code, match_key, result, message, decided)
     SELECT 's' || i, d::date, d, 'Gateway' || (i % 4), 'Gateway' || (i % 4), 'A', '10000001', 'entry',
            convert_to(c, 'UTF8'), convert_to(lower(c), 'UTF8'), 2, 'QRCode have used', 'online'
     FROM generate_series(1, $SCANS * 9 / 10) i,
          LATERAL (SELECT 'HIST' || lpad((i % 1000000)::text, 7, '0') AS c,
                          now() - (i % 30) * interval '1 day' - (i % 86400) * interval '1 second' AS d) x"
sql "INSERT INTO qelm_admission (nonce, day, at, gateway, gate, serial, kind, code, match_key, took, gave_back, gate_no)
     SELECT 'a' || i, d::date, d, 'Gateway' || (i % 4), 'A', '10000001', 'entry',
            convert_to(c, 'UTF8'), convert_to(lower(c), 'UTF8'), true, false, 'Gateway' || (i % 4)
     FROM generate_series(1, $SCANS / 10) i,
          LATERAL (SELECT 'HIST' || lpad((i % 1000000)::text, 7, '0') AS c,
                          now() - (i % 30) * interval '1 day' AS d) x"
sql "VACUUM ANALYZE qelm_scan; VACUUM ANALYZE qelm_admission" >/dev/null 2>&1 || sql "ANALYZE"
echo "scans in the store: $(sql "SELECT (SELECT count(*) FROM qelm_scan) + (SELECT count(*) FROM qelm_admission)")"

code=HIST0424242
key=$(printf '%s' "${code,,}" | xxd -p)
echo "plan of the history statement for $code:"
psql -X -d "$conninfo" -c "EXPLAIN (ANALYZE, BUFFERS) SELECT at, gateway, kind, result FROM (
    SELECT at, match_key, gateway, kind, 0 AS result FROM qelm_admission WHERE match_key = '\\x$key'
    UNION ALL SELECT at, match_key, gateway, kind, result FROM qelm_scan WHERE match_key = '\\x$key') s ORDER BY at"
times=()
for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    rows=$("$tool" --db "$conninfo" history "$code" | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "qelm-venue history $code: $rows rows; whole command (connect included) median ${median} ms of ${times[*]}"
