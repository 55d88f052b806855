# What the gateway benchmarks share: a scratch directory cleaned up at exit,
# the build, gateways and gatesim's echo server started and stopped, gatesim's
# load runs and their figures. Sourced by latency.sh and venue.sh after they set
# root, build, GATES, FIRST_GATE and SHOW_TRAFFIC.

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
fi
if [[ ${NO_BUILD:-0} != 1 ]]; then
    cmake --build "$build" --target QelmTcpGate gatesim >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
[[ $build_type == Release ]] || echo "note: $build is a '${build_type:-default}' build, not Release"
gateway_bin=$build/src/app/QelmTcpGate
gatesim=$build/tools/gatesim/gatesim

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

stop() {  # pid
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# start_echo: sets echo_port and echo_pid.
start_echo() {
    "$gatesim" --echo-server --port 0 >"$work/echo.out" &
    echo_pid=$!
    pids+=("$echo_pid")
    for _ in $(seq 100); do
        echo_port=$(sed -n 's/^echo server listening on .*:\([0-9]*\)$/\1/p' "$work/echo.out")
        [[ -n $echo_port ]] && return
        sleep 0.05
    done
    echo "echo server did not start" >&2
    exit 1
}

# start_gateway DIR [INI LINE...]: the gateway headless in DIR with its own settings
# file and whatever list files DIR already holds; sets gateway_port and gateway_pid
# once the gateway answers a time request (its listener opens ~3 s after start).
start_gateway() {
    local dir=$1
    shift
    gateway_port=$(free_port)
    mkdir -p "$dir"
    # Its own file name (this script's process id and the directory's name), so that no other gateway on this
    # machine holds its single-instance lock; the settings file name does not change.
    local name=QelmTcpGate-bench-$$-${dir##*/}
    cp "$gateway_bin" "$dir/$name"
    {
        printf '[RemoteSocket]\r\nLocalPort=%s\r\nShowHex=%s\r\nShowStr=%s\r\n' "$gateway_port" "$SHOW_TRAFFIC" "$SHOW_TRAFFIC"
        local line
        for line in "$@"; do printf '%s\r\n' "$line"; done
    } >"$dir/QelmTcpGate.ini"
    # Headless unless a display was started for the console.
    local display=(-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen)
    [[ -n ${window_display:-} ]] && display=(-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$window_display")
    # KEEP_OUTPUT=1 keeps the panes' lines (standard output) in DIR/stdout.txt.
    local out=/dev/null
    [[ ${KEEP_OUTPUT:-0} == 1 ]] && out=$dir/stdout.txt
    (cd "$dir" && exec env "${display[@]}" "./$name" >"$out" 2>"$dir/stderr.txt") &
    gateway_pid=$!
    pids+=("$gateway_pid")
    for _ in $(seq 60); do
        if ! kill -0 "$gateway_pid" 2>/dev/null; then
            echo "the gateway ended at start:" >&2
            cat "$dir/stderr.txt" >&2
            exit 1
        fi
        "$gatesim" -p "$gateway_port" -g "$FIRST_GATE" --timeout 500 time >/dev/null 2>&1 && return
        sleep 0.5
    done
    echo "the gateway did not answer a time request on port $gateway_port within 30 s" >&2
    exit 1
}

# load LABEL PORT [GATESIM OPTION...]: one result line; a failed run still shows its line.
load() {
    local label=$1 port=$2
    shift 2
    "$gatesim" --load -p "$port" -g "$FIRST_GATE" -n "$GATES" --label "$label" "$@" | tee -a "$work/results" ||
        echo "  ($label: gatesim exit code $? - errors counts replies with a wrong CRC, type or result)"
}

figure() {  # LABEL KEY
    sed -n "s/^label=$1 .*\b$2=\([0-9.]*\).*/\1/p" "$work/results" | tail -1
}

ratio() {  # LABEL BASELINE
    local key out=""
    for key in p50_us p99_us; do
        out+=$(awk -v a="$(figure "$1" "$key")" -v b="$(figure "$2" "$key")" -v k="${key%_us}" \
            'BEGIN { if (a == "" || b == "" || b == 0) printf " %s=n/a", k; else printf " %s=%.2f", k, a / b }')
    done
    echo "ratio $1/$2:$out"
}

# CPU seconds (user + system) and resident MB of a process.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

