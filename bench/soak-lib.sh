# Shared by the fault and soak scripts (sourced, not run): the build, a work
# directory that is removed on exit with every process, mount and network
# namespace the script started, the gateway started headless from a copy of its
# executable, and PASS/FAIL lines with a summary.
#
# The sourcing script sets SOAK_NAME first; "$1" of the script, else $BUILD_DIR,
# else build/bench-release (configured as Release when missing) is the build;
# NO_BUILD=1 uses the binaries as they are.

soak_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
soak_build=${1:-${BUILD_DIR:-$soak_root/build/bench-release}}
work=$(mktemp -d "/tmp/${SOAK_NAME}.XXXXXX")
pids=()
mounts=()
netns=()
passed=0
failed=0

soak_cleanup() {
    local pid m n
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
    for n in "${netns[@]}"; do ip netns del "$n" 2>/dev/null || true; done
    if [[ ${KEEP_WORK:-0} == 1 ]]; then echo "work directory kept: $work"; else rm -rf "$work"; fi
}
trap soak_cleanup EXIT
trap 'exit 130' INT TERM

if [[ ${NO_BUILD:-0} != 1 ]]; then
    if [[ ! -f $soak_build/CMakeCache.txt ]]; then
        cmake -S "$soak_root" -B "$soak_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/build.log" 2>&1 ||
            { cat "$work/build.log" >&2; exit 1; }
    fi
    cmake --build "$soak_build" -j2 --target QelmTcpGate gatesim >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
fi
gateway_bin=$soak_build/src/app/QelmTcpGate
gatesim=$soak_build/tools/gatesim/gatesim
[[ -x $gateway_bin && -x $gatesim ]] || { echo "no QelmTcpGate or gatesim under $soak_build" >&2; exit 1; }
checks() { python3 "$soak_root/bench/soak_checks.py" "$@"; }
# Its own executable name, so that the single-instance lock of a gateway running
# elsewhere on this machine does not stop this one.
gateway_exe=QelmTcpGate-$SOAK_NAME-$$
GATEWAY_FD_LIMIT=${GATEWAY_FD_LIMIT:-1024}

pass() { passed=$((passed + 1)); echo "PASS $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
note() { echo "     $*"; }

# The summary line; the script's exit code is 1 when anything failed.
finish() {
    echo "== $SOAK_NAME: $passed passed, $failed failed"
    [[ $failed == 0 ]]
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

fd_count() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
alive() { kill -0 "$1" 2>/dev/null; }

# prepare_gateway DIR PORT [INI LINE...]: the executable and a settings file in
# DIR (list files that DIR holds stay); traffic panes without Str/Hex copies.
prepare_gateway() {
    local dir=$1 port=$2
    shift 2
    mkdir -p "$dir"
    cp "$gateway_bin" "$dir/$gateway_exe"
    {
        printf '[RemoteSocket]\r\nLocalPort=%s\r\nShowHex=0\r\nShowStr=0\r\n' "$port"
        local line
        for line in "$@"; do printf '%s\r\n' "$line"; done
    } >"$dir/QelmTcpGate.ini"
}

# start_gateway DIR PORT: runs the prepared gateway headless (its pane lines go
# to $work/NAME.stdout, NAME being DIR's last part, so a full DIR cannot stop them) and waits until it answers a time request; sets gateway_pid.
# GATEWAY_FD_LIMIT (default 1024, the usual soft limit of a service) caps its
# descriptors. Returns 1 when it does not come up within 30 s.
start_gateway() {
    local dir=$1 port=$2
    local out=$work/${dir##*/}
    (cd "$dir" && ulimit -n "$GATEWAY_FD_LIMIT" &&
        exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "./$gateway_exe" >>"$out.stdout" 2>>"$out.stderr") &
    gateway_pid=$!
    pids+=("$gateway_pid")
    local _
    for _ in $(seq 150); do
        alive "$gateway_pid" || { echo "the gateway ended at start:" >&2; tail -5 "$out.stderr" >&2; return 1; }
        "$gatesim" -p "$port" -g 10000001 --timeout 300 time >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "the gateway did not answer on port $port within 30 s" >&2
    return 1
}

stop_pid() {  # PID: ends a process this script started
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# probe PORT GATE [TIMEOUT_MS] [REQUEST...]: 0 when the gateway answered in time.
probe() {
    local port=$1 gate=$2 timeout=${3:-3000}
    shift 3 || shift $#
    "$gatesim" -p "$port" -g "$gate" --timeout "$timeout" "${@:-time}" >"$work/probe.out" 2>&1
}
