#!/usr/bin/env bash
# Gates that vanish: connections that ask the time once and are then dropped
# without a FIN or a reset, the way a gate that loses power leaves them. The
# gateway's descriptor count (ls /proc/PID/fd | wc -l) is sampled after each
# batch and must stay bounded; a new gate must still be answered afterwards.
#
#   bench/fd-churn.sh [build-dir]
#
# MODE=vanish (default, needs root): each batch of clients runs in a network
#   namespace of its own, reached over a veth pair; once the gateway has
#   answered them the veth is deleted and the clients killed, so nothing of
#   their end ever reaches the gateway again.
# MODE=reset: the lighter variant without namespaces: the clients close with
#   SO_LINGER 0, so the gateway sees a reset (it learns of every drop).
# Tunables: CONNECTIONS (100000), BATCH connections per batch (1000),
# SETTLE_S seconds to watch after the churn for dead connections to be found
# (100: keepalive of 60 s idle and 3 probes 10 s apart ends them within ~90 s),
# FD_BOUND the highest count that passes (default: the count at start + 64
# device connections + 16), GATEWAY_FD_LIMIT the gateway's descriptor limit (1024).
set -euo pipefail
SOAK_NAME=fdchurn
source "$(dirname "$0")/soak-lib.sh"

MODE=${MODE:-vanish}
CONNECTIONS=${CONNECTIONS:-100000}
BATCH=${BATCH:-1000}
SETTLE_S=${SETTLE_S:-100}
client=$soak_root/bench/churn_client.py

if [[ $MODE == vanish ]] && ! ip netns add "soak$$probe" 2>/dev/null; then
    echo "MODE=vanish needs network namespaces (root and the ip tool); run MODE=reset for the lighter variant" >&2
    exit 1
fi
[[ $MODE == vanish ]] && ip netns del "soak$$probe"

dir=$work/gateway
port=$(free_port)
prepare_gateway "$dir" "$port"
start_gateway "$dir" "$port" || exit 1
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.1f", ($14 + $15) / hz }' "/proc/$1/stat"; }
fd_start=$(fd_count "$gateway_pid")
FD_BOUND=${FD_BOUND:-$((fd_start + 64 + 16))}
echo "== fd-churn: $CONNECTIONS connections in batches of $BATCH, dropped by $MODE; gateway descriptors at start $fd_start, limit $GATEWAY_FD_LIMIT"

subnet=$((100 + $$ % 100))
fd_max=$fd_start connected=0 answered=0 closed=0 refused=0
batches=$(((CONNECTIONS + BATCH - 1) / BATCH))
samples=$work/fd-samples.txt
t0=$(date +%s)
for ((b = 0; b < batches; b++)); do
    count=$((CONNECTIONS - b * BATCH < BATCH ? CONNECTIONS - b * BATCH : BATCH))
    out=$work/client-$b.out
    if [[ $MODE == reset ]]; then
        python3 "$client" 127.0.0.1 "$port" "$count" --reset >"$out"
    else
        ns=soak$$b$b host_if=sk$$h peer_if=sk$$p net=10.$subnet.$((b % 250))
        ip netns add "$ns"
        netns+=("$ns")
        ip link add "$host_if" type veth peer name "$peer_if" netns "$ns"
        ip addr add "$net.1/30" dev "$host_if"
        ip link set "$host_if" up
        ip netns exec "$ns" ip addr add "$net.2/30" dev "$peer_if"
        ip netns exec "$ns" ip link set "$peer_if" up
        ip netns exec "$ns" python3 "$client" "$net.1" "$port" "$count" >"$out" &
        client_pid=$!
        pids+=("$client_pid")
        for _ in $(seq 600); do
            grep -q '^connected=' "$out" && break
            alive "$client_pid" || break
            sleep 0.1
        done
        # The peer's network goes first; the clients' closing then reaches nobody.
        ip link del "$host_if"
        kill -9 "$client_pid" 2>/dev/null || true
        wait "$client_pid" 2>/dev/null || true
        ip netns del "$ns"
    fi
    c=0 a=0 x=0 f=$count
    read -r c a x f < <(sed -n 's/^connected=\([0-9]*\) answered=\([0-9]*\) closed=\([0-9]*\) failed=\([0-9]*\)$/\1 \2 \3 \4/p' "$out") || true
    connected=$((connected + c)) answered=$((answered + a)) closed=$((closed + x)) refused=$((refused + f))
    alive "$gateway_pid" || { fail "the gateway ended during batch $b"; finish; exit; }
    fds=$(fd_count "$gateway_pid")
    echo "$(($(date +%s) - t0)) $fds" >>"$samples"
    ((fds > fd_max)) && fd_max=$fds
    (((b + 1) % 10 == 0)) && note "batch $((b + 1))/$batches: descriptors $fds (max $fd_max), answered $answered of $connected, closed by the gateway $closed"
done
churn_s=$(($(date +%s) - t0))
fd_after=$(fd_count "$gateway_pid")
note "churn: ${churn_s} s; of $CONNECTIONS clients $connected connected ($refused not within 0.5 s), $answered answered, $closed closed by the gateway"
note "descriptors: start $fd_start, max $fd_max, right after the churn $fd_after; gateway CPU $(cpu_seconds "$gateway_pid") s, resident $(($(rss_kb "$gateway_pid") / 1024)) MB"
# Not a verdict: with a cap on device connections the dead ones may hold every
# place until keepalive finds them; the verdicts below come after SETTLE_S.
if probe "$port" 10000001 3000; then
    note "a new gate right after the churn: answered"
else
    note "a new gate right after the churn: not answered ($(tail -1 "$work/probe.out"))"
fi

fd_settled=$fd_after
cpu_before_settle=$(cpu_seconds "$gateway_pid")
for ((s = 10; s <= SETTLE_S; s += 10)); do
    sleep 10
    alive "$gateway_pid" || break
    fd_settled=$(fd_count "$gateway_pid")
    ((fd_settled > fd_max)) && fd_max=$fd_settled
    echo "$((churn_s + s)) $fd_settled" >>"$samples"
done
note "descriptors ${SETTLE_S} s after the churn: $fd_settled (samples: seconds descriptors, in $samples)"
alive "$gateway_pid" && note "gateway CPU while idle in those ${SETTLE_S} s: $(awk -v a="$(cpu_seconds "$gateway_pid")" -v b="$cpu_before_settle" 'BEGIN { printf "%.1f", a - b }') s"
if alive "$gateway_pid" && probe "$port" 10000001 3000; then pass "a new gate is answered ${SETTLE_S} s after the churn"; else fail "a new gate is not answered ${SETTLE_S} s after the churn"; fi
if ((fd_max <= FD_BOUND)); then
    pass "descriptors bounded: max $fd_max <= $FD_BOUND (start $fd_start, end $fd_settled)"
else
    fail "descriptors not bounded: max $fd_max > $FD_BOUND (start $fd_start, after churn $fd_after, after ${SETTLE_S} s $fd_settled)"
fi
finish
