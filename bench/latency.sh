#!/usr/bin/env bash
# Round trips through the gateway against gatesim's echo server, both driven by
# gatesim's load mode (gates in a closed loop) in one run on this machine.
#
#   bench/latency.sh [time|scan|cloud|window|flood|admit|slowapi|monitor|all] [build-dir]
#
# time   housekeeping time requests in local mode: gateway vs echo; with
#        BASELINE_BIN set to another build's gateway, that one against this
#        one, RUNS times alternating (median ratios).
# scan   with a 1,000,000-code gate_qrcode.txt: refused scans and staff-code
#        admissions (each rewrites the list file) vs echo; the list's load cost
#        (CPU time and resident memory over a gateway with no list).
# cloud  cloud mode with the echo server as the cloud: gateway vs a socat relay
#        vs the echo server directly.
# window the gateway with its console shown on an Xvfb display: time requests vs
#        echo; then 1,000,000 codes loaded and shown, one gate sending time
#        requests, with and without "..." pressed during the run: the longest
#        round trip over the median of each.
# flood  local mode, the gates alone and then beside bench/bad_peers.py (a peer
#        that never reads its replies and a flood of 128 KiB writes): the gates'
#        round trips, and the gateway's resident memory at start, through the
#        flood (sampled each second) and at the end.
# admit  with a 1,000,000-code gate_qrcode.txt: $GATES gates admit ordinary codes,
#        each code once, in a closed loop (reply p50/p99, admissions a second);
#        then how long until the file holds every removal.
# slowapi  one gate scans refused codes that a validation service on 127.0.0.1
#        answers after 200 ms while three gates send time requests; their p99
#        against the same run without the slow gate, RUNS times (median ratio).
# monitor  $GATES gates x $REQUESTS time requests with the monitoring endpoint
#        on, alone and while /metrics is scraped 10 times a second, RUNS times
#        alternating (median ratios); with BASELINE_BIN set to a gateway built
#        without the counters, that one against this one, without scraping.
#
# The build directory comes from the argument, else $BUILD_DIR, else build/
# (configured as Release when it does not exist yet); NO_BUILD=1 uses the binaries
# as they are. Tunables: GATES (4), REQUESTS per gate (20000), SCAN_REQUESTS (5000),
# STAFF_REQUESTS (25), RELOAD_REQUESTS (20000), ADMIT_REQUESTS per gate (5000), SLOW_REQUESTS per gate
# (3000), RUNS (5), SHOW_TRAFFIC (1: the gateway's ShowHex/ShowStr as shipped; 0: off),
# FLOOD_REQUESTS per gate beside the flood (REQUESTS).
# Machines shared with other work give noisy figures: compare rows of one run.
set -euo pipefail

scenario=${1:-time}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-${BUILD_DIR:-$root/build}}
GATES=${GATES:-4}
REQUESTS=${REQUESTS:-20000}
SCAN_REQUESTS=${SCAN_REQUESTS:-5000}
STAFF_REQUESTS=${STAFF_REQUESTS:-25}
SHOW_TRAFFIC=${SHOW_TRAFFIC:-1}
FLOOD_REQUESTS=${FLOOD_REQUESTS:-$REQUESTS}
FIRST_GATE=10000001
STAFF_CODE=90000000000042   # staff prefix "9"; 14 characters, as a QR scan carries it

ADMIT_REQUESTS=${ADMIT_REQUESTS:-5000}
SLOW_REQUESTS=${SLOW_REQUESTS:-3000}
RUNS=${RUNS:-5}

case $scenario in
time | scan | cloud | window | flood | admit | slowapi | monitor | all) ;;
*) echo "usage: $0 [time|scan|cloud|window|flood|admit|slowapi|monitor|all] [build-dir]" >&2; exit 1 ;;
esac

# shellcheck source=bench/gateway-lib.sh
source "$root/bench/gateway-lib.sh"

run_time() {
    echo "== time: $GATES gates x $REQUESTS time requests, closed loop, local mode"
    start_echo
    start_gateway "$work/time"
    load echo "$echo_port" -m "$REQUESTS"
    load gateway "$gateway_port" -m "$REQUESTS"
    ratio gateway echo
    stop "$gateway_pid"
    stop "$echo_pid"
    [[ -n ${BASELINE_BIN:-} ]] || return 0

    echo "== time: this build vs $BASELINE_BIN, $RUNS runs alternating"
    against_baseline after before
}

run_scan() {
    echo "== scan: 1,000,000 codes in gate_qrcode.txt; $GATES gates x $SCAN_REQUESTS refused scans, x $STAFF_REQUESTS staff admissions"
    local api=('[CtrlAPI]' 'UseAPI=0' 'StaffCode=9')
    start_gateway "$work/scan-empty" "${api[@]}"
    local empty_cpu empty_rss
    empty_cpu=$(cpu_seconds "$gateway_pid")
    empty_rss=$(rss_mb "$gateway_pid")
    stop "$gateway_pid"

    mkdir -p "$work/scan"
    awk -v staff="$STAFF_CODE" 'BEGIN { for (i = 0; i < 999999; i++) printf "1%013d\r\n", i; printf "%s\r\n", staff }' \
        >"$work/scan/gate_qrcode.txt"
    start_echo
    start_gateway "$work/scan" "${api[@]}"
    local full_cpu full_rss
    full_cpu=$(cpu_seconds "$gateway_pid")
    full_rss=$(rss_mb "$gateway_pid")
    echo "list of 1,000,000 codes: start-up CPU ${full_cpu} s (no list: ${empty_cpu} s), resident ${full_rss} MB (no list: ${empty_rss} MB)"
    awk -v a="$full_cpu" -v b="$empty_cpu" -v c="$full_rss" -v d="$empty_rss" \
        'BEGIN { printf "list load: ~%.2f s CPU, ~%.1f MB resident\n", a - b, c - d }'

    load echo-refused "$echo_port" -m "$SCAN_REQUESTS" --kind refused
    load gateway-refused "$gateway_port" -m "$SCAN_REQUESTS" --kind refused --expect-result 1
    ratio gateway-refused echo-refused
    load echo-staff "$echo_port" -m "$STAFF_REQUESTS" --warmup 0 --kind qr --code "$STAFF_CODE"
    load gateway-staff "$gateway_port" -m "$STAFF_REQUESTS" --warmup 0 --kind qr --code "$STAFF_CODE" --expect-result 0
    ratio gateway-staff echo-staff
    echo "resident after the scans: $(rss_mb "$gateway_pid") MB"
    stop "$gateway_pid"
    stop "$echo_pid"
}

run_cloud() {
    echo "== cloud: $GATES gates x $REQUESTS time requests, closed loop, the echo server as the cloud"
    start_echo
    local relay_port
    relay_port=$(free_port)
    socat "TCP-LISTEN:$relay_port,bind=127.0.0.1,fork,reuseaddr,nodelay" "TCP:127.0.0.1:$echo_port,nodelay" &
    local socat_pid=$!
    pids+=("$socat_pid")
    start_gateway "$work/cloud" UseCloud=1 RemoteHost=127.0.0.1 "RemotePort=$echo_port"
    load echo "$echo_port" -m "$REQUESTS"
    load socat "$relay_port" -m "$REQUESTS"
    load gateway-cloud "$gateway_port" -m "$REQUESTS"
    ratio gateway-cloud socat
    ratio gateway-cloud echo
    stop "$gateway_pid"
    stop "$socat_pid"
    stop "$echo_pid"
}

# A display of our own for the console; sets window_display.
start_xvfb() {
    window_display=:$((500 + RANDOM % 400))
    Xvfb "$window_display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do DISPLAY=$window_display xdpyinfo >/dev/null 2>&1 && return; sleep 0.1; done
    echo "Xvfb did not start" >&2
    exit 1
}

# Clicks "..." (the list reload) on the console of the one gateway on our display.
click_reload() {
    local window x
    window=$(DISPLAY=$window_display xdotool search --name 'QELM-GATE-TCP' | head -1)
    x=$(DISPLAY=$window_display xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
    DISPLAY=$window_display xdotool mousemove --window "$window" $((x - 128)) 243 click 1
}

run_window() {
    echo "== window: console shown under Xvfb; $GATES gates x $REQUESTS time requests, local mode"
    start_xvfb
    start_echo
    start_gateway "$work/window"
    load echo "$echo_port" -m "$REQUESTS"
    load gateway-window "$gateway_port" -m "$REQUESTS"
    ratio gateway-window echo
    stop "$gateway_pid"
    stop "$echo_pid"

    echo "== window: 1,000,000 codes in gate_qrcode.txt, shown in the list pane"
    start_gateway "$work/window-empty"
    local empty_cpu empty_rss
    empty_cpu=$(cpu_seconds "$gateway_pid")
    empty_rss=$(rss_mb "$gateway_pid")
    stop "$gateway_pid"
    mkdir -p "$work/window-list"
    awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "1%013d\r\n", i }' >"$work/window-list/gate_qrcode.txt"
    start_gateway "$work/window-list"
    local full_cpu full_rss
    full_cpu=$(cpu_seconds "$gateway_pid")
    full_rss=$(rss_mb "$gateway_pid")
    awk -v a="$full_cpu" -v b="$empty_cpu" -v c="$full_rss" -v d="$empty_rss" \
        'BEGIN { printf "window open with the list: ~%.2f s CPU for the list, ~%.1f MB resident\n", a - b, c - d }'
    # One gate in a closed loop, long enough that "..." (pressed 1 s in) lands
    # inside the run; the same run without the press shows what the window
    # itself costs.
    local reload_requests=${RELOAD_REQUESTS:-20000} label cpu=()
    for label in gateway-noreload gateway-reload; do
        local before click=
        before=$(cpu_seconds "$gateway_pid")
        if [[ $label == gateway-reload ]]; then
            (sleep 1 && click_reload) &
            click=$!
        fi
        load "$label" "$gateway_port" -n 1 -m "$reload_requests" --timeout 20000
        [[ -n $click ]] && wait "$click"
        cpu+=("$(awk -v a="$(cpu_seconds "$gateway_pid")" -v b="$before" 'BEGIN { printf "%.2f", a - b }')")
    done
    for label in gateway-noreload gateway-reload; do
        awk -v l="$label" -v m="$(figure "$label" max_us)" -v p="$(figure "$label" p50_us)" \
            -v r="$(figure "$label" rps)" -v n="$(figure "$label" count)" -v c="${cpu[0]}" \
            'BEGIN { printf "%s: %.1f s, %s s CPU; longest round trip %.1f ms, %.1f ms over the median\n", l, n / r, c, m / 1e3, (m - p) / 1e3 }'
        cpu=("${cpu[@]:1}")
    done
    stop "$gateway_pid"
    window_display=
}

run_flood() {
    echo "== flood: $GATES gates x $REQUESTS time requests alone, then x $FLOOD_REQUESTS beside a peer that never reads and a flood of 128 KiB writes; local mode"
    start_gateway "$work/flood"
    echo "resident at start: $(rss_mb "$gateway_pid") MB"
    load alone "$gateway_port" -m "$REQUESTS"
    echo "resident after the gates alone: $(rss_mb "$gateway_pid") MB"
    python3 "$root/bench/bad_peers.py" "$gateway_port" >"$work/bad_peers.out" &
    local bad_pid=$!
    pids+=("$bad_pid")
    (while kill -0 "$gateway_pid" 2>/dev/null; do rss_mb "$gateway_pid"; echo; sleep 1; done) >"$work/rss" &
    local sampler_pid=$!
    pids+=("$sampler_pid")
    sleep 3  # the flood under way before the gates start
    load flooded "$gateway_port" -m "$FLOOD_REQUESTS"
    stop "$bad_pid"
    cat "$work/bad_peers.out"
    stop "$sampler_pid"
    awk 'NF { v[++n] = $1 } END { if (n) printf "resident through the flood (%d samples, 1 s apart): first %s MB, at 1/4 %s, 1/2 %s, 3/4 %s, last %s MB; min %s, max %s\n", n, v[1], v[int(n / 4) + 1], v[int(n / 2) + 1], v[int(3 * n / 4) + 1], v[n], min(v, n), max(v, n) }
         function min(a, n,  i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 < m + 0) m = a[i]; return m }
         function max(a, n,  i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 > m + 0) m = a[i]; return m }' "$work/rss"
    echo "resident at the end: $(rss_mb "$gateway_pid") MB"
    ratio flooded alone
    stop "$gateway_pid"
}

run_admit() {
    local codes=1000000
    local admitted=$((GATES * ADMIT_REQUESTS))
    echo "== admit: $codes codes in gate_qrcode.txt; $GATES gates x $ADMIT_REQUESTS admissions of ordinary codes, closed loop"
    mkdir -p "$work/admit"
    awk -v n="$codes" 'BEGIN { for (i = 0; i < n; i++) printf "A%013d\r\n", i }' >"$work/admit/gate_qrcode.txt"
    cp "$work/admit/gate_qrcode.txt" "$work/codes.txt"
    start_gateway "$work/admit" '[CtrlAPI]' 'UseAPI=0' 'StaffCode=9'
    load gateway-admit "$gateway_port" -m "$ADMIT_REQUESTS" --kind once --codes "$work/codes.txt" --expect-result 0
    # The list file follows the list within one write of it.
    local start lines
    start=$(date +%s.%N)
    for _ in $(seq 600); do
        lines=$(wc -l <"$work/admit/gate_qrcode.txt")
        [[ $lines -eq $((codes - admitted)) ]] && break
        sleep 0.05
    done
    awk -v s="$start" -v e="$(date +%s.%N)" -v l="$lines" -v want=$((codes - admitted)) \
        'BEGIN { printf "gate_qrcode.txt: %d lines (%d expected) %.2f s after the run\n", l, want, e - s }'
    stop "$gateway_pid"
}

# slow_service PORT: answers every POST after 200 ms with a refusal.
slow_service() {
    exec python3 - "$1" <<'PY'
import http.server, sys, time
class Slow(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        time.sleep(0.2)
        body = b'{"status":1,"message":"Refused"}'
        try:
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the gateway dropped the question (its gate went away)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Slow).serve_forever()
PY
}

run_slowapi() {
    echo "== slowapi: 3 gates x $SLOW_REQUESTS time requests, without and with a gate whose scans wait 200 ms for the service; $RUNS runs"
    local api_port
    api_port=$(free_port)
    slow_service "$api_port" &
    pids+=("$!")
    start_gateway "$work/slowapi" '[CtrlAPI]' 'UseAPI=1' "PathAPI=http://127.0.0.1:$api_port/checkvalid"
    local run slow_pid ratios=()
    for run in $(seq "$RUNS"); do
        load "alone-$run" "$gateway_port" -n 3 -m "$SLOW_REQUESTS"
        "$gatesim" --load -p "$gateway_port" -g 20000001 -n 1 --kind refused -m 1000000 --timeout 10000 \
            --label slow-gate >/dev/null 2>&1 &
        slow_pid=$!
        pids+=("$slow_pid")
        sleep 1
        load "beside-slow-$run" "$gateway_port" -n 3 -m "$SLOW_REQUESTS"
        stop "$slow_pid"
        ratios+=("$(awk -v a="$(figure "beside-slow-$run" p99_us)" -v b="$(figure "alone-$run" p99_us)" \
            'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
    done
    echo "p99 ratios (beside the slow gate / alone): ${ratios[*]}"
    printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { printf "median p99 ratio: %s\n", r[int((NR + 1) / 2)] }'
    stop "$gateway_pid"
}

# median_ratio LABEL BASELINE KEY RUNS: the median over runs 1..RUNS of LABEL-n / BASELINE-n.
median_ratio() {
    local run ratios=()
    for run in $(seq "$4"); do
        ratios+=("$(awk -v a="$(figure "$1-$run" "$3")" -v b="$(figure "$2-$run" "$3")" \
            'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk -v k="$3" -v l="$1/$2" -v all="${ratios[*]}" \
        '{ r[NR] = $1 } END { printf "median %s ratio %s: %s (runs: %s)\n", k, l, r[int((NR + 1) / 2)], all }'
}

# against_baseline THIS BASE: RUNS rounds of a fresh $BASELINE_BIN gateway (BASE-n)
# and a fresh gateway of this build (THIS-n) under the same load, alternating;
# the median ratios of THIS over BASE.
against_baseline() {
    local this_bin=$gateway_bin run
    for run in $(seq "$RUNS"); do
        gateway_bin=$BASELINE_BIN
        start_gateway "$work/$2-$run"
        load "$2-$run" "$gateway_port" -m "$REQUESTS"
        stop "$gateway_pid"
        gateway_bin=$this_bin
        start_gateway "$work/$1-$run"
        load "$1-$run" "$gateway_port" -m "$REQUESTS"
        stop "$gateway_pid"
    done
    median_ratio "$1" "$2" p50_us "$RUNS"
    median_ratio "$1" "$2" p99_us "$RUNS"
}

run_monitor() {
    echo "== monitor: $GATES gates x $REQUESTS time requests, endpoint on; alone vs /metrics scraped 10 times a second; $RUNS runs"
    local metrics_port
    metrics_port=$(free_port)
    start_gateway "$work/monitor" '[Monitor]' "Listen=127.0.0.1:$metrics_port"
    local run scraper_pid
    for run in $(seq "$RUNS"); do
        load "alone-$run" "$gateway_port" -m "$REQUESTS"
        # One client, as Prometheus scrapes (the endpoint answers one request
        # a connection, so it connects for each): a process started for each
        # scrape would cost the machine more than the scrape.
        curl -s --rate 10/s "http://127.0.0.1:$metrics_port/metrics?n=[1-1000000]" >/dev/null &
        scraper_pid=$!
        pids+=("$scraper_pid")
        load "scraped-$run" "$gateway_port" -m "$REQUESTS"
        stop "$scraper_pid"
    done
    median_ratio scraped alone p50_us "$RUNS"
    median_ratio scraped alone p99_us "$RUNS"
    stop "$gateway_pid"
    [[ -n ${BASELINE_BIN:-} ]] || return 0

    echo "== monitor: counters (this build) vs $BASELINE_BIN; endpoint off, $RUNS runs alternating"
    against_baseline counted without
}

case $scenario in
time) run_time ;;
scan) run_scan ;;
cloud) run_cloud ;;
window) run_window ;;
flood) run_flood ;;
admit) run_admit ;;
slowapi) run_slowapi ;;
monitor) run_monitor ;;
all) run_time && run_scan && run_cloud && run_window && run_flood && run_admit && run_slowapi && run_monitor ;;
esac
