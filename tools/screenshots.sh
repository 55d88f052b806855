#!/usr/bin/env bash
# Screenshots of the operator console under Xvfb, written as PNG to docs/:
#   console-full.png   full mode, two gates online (gatesim), a few codes
#   console-lists.png  full mode after "<-->": the card list pane
#   console-mini.png   mini mode
# and of the status page in headless Chromium, a gateway in venue mode whose
# store cannot be reached (two gates online, two scans decided offline):
#   status-page.png          on a phone
#   status-page-desktop.png  on a desktop
#
#   tools/screenshots.sh [build-dir]
#
# The build directory comes from the argument, else $BUILD_DIR, else build/release
# (configured when missing). Needs xvfb, xdotool, imagemagick and chromium (scripts/install-deps.sh --test).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build/release}}
docs=$root/docs

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target QelmTcpGate gatesim >/dev/null
gatesim=$build/tools/gatesim/gatesim

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# A display of our own.
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The fixture: settings with two known gates (B an exit gate), a gate name in
# Chinese (GBK, as the settings file holds it), remote validation on, a few codes.
gate_name=$(printf '东门一号' | iconv -f UTF-8 -t GBK)
write_fixture() {  # DIR MINI
    mkdir -p "$1"
    {
        printf '[RemoteSocket]\r\nLocalPort=%s\r\nMiniMode=%s\r\n' "$port" "$2"
        printf '[Gate]\r\nGateNo=Game0001\r\nGateName=%s\r\nGateA=10000001\r\nGateB=10000002\r\nGateBExit=1\r\n' "$gate_name"
        printf '[CtrlAPI]\r\nUseAPI=1\r\nPathAPI=http://127.0.0.1:8080/checkvalid\r\nMulitCode=M\r\n'
    } >"$1/QelmTcpGate.ini"
    printf 'Valid QRCode List\r\nQR20261214001\r\nQR20261214002\r\nQR20261214003\r\nMQR5000001\r\n' >"$1/gate_qrcode.txt"
    printf 'Valid Card List\r\n00A1B2C3D4\r\n00E5F60718\r\n' >"$1/gate_card.txt"
    cp "$build/src/app/QelmTcpGate" "$1/QelmTcpGate-shots"
}

# start_console DIR: starts the gateway in DIR with two gates online; sets window and gateway_pid.
start_console() {
    (cd "$1" && exec ./QelmTcpGate-shots >"$1/stdout.txt" 2>"$1/stderr.txt") &
    gateway_pid=$!
    pids+=("$gateway_pid")
    for _ in $(seq 60); do
        "$gatesim" -p "$port" -g 10000001 --timeout 500 time >/dev/null 2>&1 && break
        sleep 0.5
    done
    "$gatesim" -p "$port" -g 10000001 -g 10000002 --stay time >/dev/null 2>&1 &
    pids+=($!)
    sleep 2.5 # the gate timer shows the online states at its next tick
    window=$(xdotool search --name 'QELM-GATE-TCP' | head -1)
}

shoot() {  # NAME
    import -window "$window" "$docs/$1"
    echo "wrote docs/$1"
}

click() {  # X Y relative to the window
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.5
}

mkdir -p "$docs"
write_fixture "$work/full" 0
start_console "$work/full"
shoot console-full.png
# "<-->" sits at the right end of the info bar's second row.
read -r list_x list_y < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/WIDTH/ { w = $2 } END { print w - 70, 41 + 160 + 42 }')
click "$list_x" "$list_y"
shoot console-lists.png
kill "$gateway_pid"; wait "$gateway_pid" 2>/dev/null || true

write_fixture "$work/mini" 1
start_console "$work/mini"
shoot console-mini.png
kill "$gateway_pid"; wait "$gateway_pid" 2>/dev/null || true

# The status page: headless, in venue mode, the store's port closed.
status=$work/status
mkdir -p "$status/Venue"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
monitor=$(free_port)
nobody=$(free_port)
{
    printf '[RemoteSocket]\r\nLocalPort=%s\r\n' "$port"
    printf '[Gate]\r\nGateNo=Game0001\r\nGateName=%s\r\nGateA=10000001\r\nGateB=10000002\r\nGateBExit=1\r\n' "$gate_name"
    printf '[Venue]\r\nDatabase=host=127.0.0.1 port=%s dbname=venue connect_timeout=2\r\n' "$nobody"
    printf '[Monitor]\r\nListen=127.0.0.1:%s\r\n' "$monitor"
} >"$status/QelmTcpGate.ini"
printf 'Valid QRCode List\r\nQR20261214001\r\nQR20261214002\r\nQR20261214003\r\n' >"$status/Venue/valid.txt"
cp "$build/src/app/QelmTcpGate" "$status/QelmTcpGate-shots"
(cd "$status" && exec env -u DISPLAY ./QelmTcpGate-shots >/dev/null 2>"$status/stderr.txt") &
gateway_pid=$!
pids+=("$gateway_pid")
for _ in $(seq 60); do
    "$gatesim" -p "$port" -g 10000001 --timeout 500 qr=QR20261214001 >/dev/null 2>&1 && break
    sleep 0.5
done
"$gatesim" -p "$port" -g 10000001 qr=NOT-A-TICKET >/dev/null 2>&1 || true
"$gatesim" -p "$port" -g 10000002 -g 10000001 --stay time >/dev/null 2>&1 &
pids+=($!)
sleep 1.5
page() {  # NAME WIDTH HEIGHT
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/chromium" \
        --window-size="$2,$3" --screenshot="$docs/$1" "http://127.0.0.1:$monitor/" >/dev/null 2>&1
    echo "wrote docs/$1"
}
page status-page.png 412 1400
page status-page-desktop.png 1280 900
