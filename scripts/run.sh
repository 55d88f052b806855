#!/usr/bin/env bash
# Installs what is missing, builds the gateway (Release) and starts it. Once it
# listens, four lines say where its site, settings and lists are and how to
# scan a code with gatesim. Arguments go to the gateway (--site DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELM_BUILD_TESTS=OFF
cmake --build build/release

exe=$root/build/release/src/app/QelmTcpGate
gatesim=$root/build/release/tools/gatesim/gatesim
site=$(dirname "$exe")
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    [[ ${args[i]} == --site ]] && site=$(cd "${args[i + 1]}" && pwd)
done

"$exe" "$@" &
pid=$!
# Ctrl+C reaches the gateway too, which ends in order; the script waits for it.
trap 'kill -TERM "$pid" 2>/dev/null || true' INT TERM HUP

# The gateway opens its gate port (LocalPort, 23460 unless set) with the
# watchdog's first tick, 3 s after it starts; the monitor's port may open first.
port=$(tr -d '\r' <"$site/QelmTcpGate.ini" 2>/dev/null | sed -n 's/^LocalPort=//p' | head -n 1 || true)
port=${port:-23460}
listen=
while kill -0 "$pid" 2>/dev/null; do
    listen=$(ss -Htlnp "sport = :$port" 2>/dev/null | awk -v pid="pid=$pid," 'index($0, pid) { print $4; exit }')
    [[ -n $listen ]] && break
    sleep 0.5
done
if [[ -n $listen ]]; then
    host=${listen%:*}
    [[ $host == 0.0.0.0 || $host == '*' || $host == '[::]' ]] && host=127.0.0.1
    code=TEST0001
    if [[ -f $site/gate_qrcode.txt ]]; then
        first=$(tr -d '\r' <"$site/gate_qrcode.txt" | grep -v -x -e '' -e 'Valid QRCode List' | head -n 1 || true)
        [[ -n $first ]] && code=$first
    fi
    {
        echo "site:     $site"
        echo "settings: $site/QelmTcpGate.ini (read at start, written at the end)"
        echo "lists:    $site/gate_qrcode.txt (valid QR codes), $site/gate_card.txt (cards)"
        echo "scan:     $gatesim --host $host:$port --gate 10000001 qr=$code"
    } >&2
fi
status=0
wait "$pid" || status=$?
# A signal interrupts the first wait; the gateway is still ending.
kill -0 "$pid" 2>/dev/null && { wait "$pid" || status=$?; }
exit "$status"
