#!/usr/bin/env bash
# Faults around a running gateway; each case states what happened, checks that
# the gateway still answers a gate (gatesim) and that nothing it had on disk was
# lost ("gate_qrcode.txt" whole, daily log lines kept).
#
#   bench/faults.sh [build-dir]
#
# validation  UseAPI on, a refused code scanned while the service: answers
#             normally (control), refuses connections, drips its body a byte
#             every 4 s, answers 1 MB, answers garbage, resets mid-reply. Each
#             failure must give the gate result 244 "API ERROR" within
#             SCAN_BOUND_S (20; the call's own bound is 15 s), and another gate
#             must be answered within OTHER_BOUND_S (16) meanwhile.
# cloud       cloud mode while the cloud: refuses, accepts and closes, accepts
#             and never reads (a gate floods FLOOD_MB, default 64, beside it;
#             the gateway's resident memory may grow by RSS_BOUND_MB, default
#             16). Afterwards the cloud (an echo server) comes back and a gate
#             must be answered through it within RECOVER_S (10).
# logdir      the Log directory removed, then made read-only (a read-only bind
#             mount, since root ignores permission bits), while codes are admitted.
# disk        the gateway's directory on a small tmpfs that fills: first with
#             room for half the list file, then with no room at all.
# FAULTS picks groups (default: "validation cloud logdir disk"); logdir and
# disk need root (mounts).
set -euo pipefail
SOAK_NAME=faults
source "$(dirname "$0")/soak-lib.sh"

GROUPS_RUN=${FAULTS:-validation cloud logdir disk}
SCAN_BOUND_S=${SCAN_BOUND_S:-20}
OTHER_BOUND_S=${OTHER_BOUND_S:-16}
FLOOD_MB=${FLOOD_MB:-64}
RSS_BOUND_MB=${RSS_BOUND_MB:-16}
RECOVER_S=${RECOVER_S:-10}
peer_py=$soak_root/bench/fault_peer.py

code() { printf '1%013d' "$1"; }   # the ordinary codes of make-lists
ms_now() { date +%s%3N; }
seconds_since() { awk -v ms=$(($(ms_now) - $1)) 'BEGIN { printf "%.1f", ms / 1000 }'; }
over() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# start_listener NAME COMMAND...: a peer that prints "... listening ... PORT"
# when ready; sets listener_pid.
start_listener() {
    local name=$1
    shift
    "$@" >"$work/$name.out" 2>&1 &
    listener_pid=$!
    pids+=("$listener_pid")
    local _
    for _ in $(seq 100); do
        grep -q 'listening' "$work/$name.out" && return 0
        sleep 0.05
    done
    echo "$name did not start: $(cat "$work/$name.out")" >&2
    return 1
}

# verdict CASE PROBLEMS FIGURES: one PASS or FAIL line for a case.
verdict() {
    if [[ -z $2 ]]; then pass "$1: $3"; else fail "$1: $3 -- wrong: ${2#; }"; fi
}

# answered_now PORT: the gateway answers a time request within 3 s.
answered_now() { probe "$1" 10000009 3000; }

# scan_reply PORT GATE CODE TIMEOUT_MS: the decoded reply ("result=N text=...")
# or the way it failed.
scan_reply() {
    if "$gatesim" -p "$1" -g "$2" --timeout "$4" "qr=$3" >"$work/scan.out" 2>&1; then
        sed -n 's/.*\(result=.*\) rtt_us=.*/\1/p' "$work/scan.out" | head -1
    else
        echo "no reply (gatesim exit $?: $(tail -1 "$work/scan.out"))"
    fi
}

run_validation() {
    local dir=$work/validation vport gport mode problems
    mkdir -p "$dir"
    checks make-lists "$dir" 2000 4 8 >/dev/null
    vport=$(free_port)
    gport=$(free_port)
    prepare_gateway "$dir" "$gport" '[CtrlAPI]' UseAPI=1 "PathAPI=http://127.0.0.1:$vport/checkvalid" StaffCode=9
    start_gateway "$dir" "$gport" || { fail "validation: the gateway did not start"; return; }
    echo "== validation service faults (a refused code scanned at gate 10000001, a time request from gate 10000002 1 s later)"
    for mode in ok refusing drip huge garbage reset; do
        problems=""
        listener_pid=""
        if [[ $mode != refusing ]]; then
            start_listener "service-$mode" python3 "$peer_py" serve "$mode" "$vport" || { fail "validation $mode: no service"; continue; }
        fi
        local t0 scan_pid other_s other_rc=0 reply scan_s
        t0=$(ms_now)
        ( reply=$(scan_reply "$gport" 10000001 R0000000000001 60000); echo "$reply" >"$work/scan.reply"
          seconds_since "$t0" >"$work/scan.seconds" ) &
        scan_pid=$!
        pids+=("$scan_pid")
        sleep 1
        local t1
        t1=$(ms_now)
        probe "$gport" 10000002 60000 || other_rc=$?
        other_s=$(seconds_since "$t1")
        wait "$scan_pid" || true
        reply=$(cat "$work/scan.reply")
        scan_s=$(cat "$work/scan.seconds")
        [[ -n $listener_pid ]] && stop_pid "$listener_pid"
        if [[ $mode == ok ]]; then
            [[ $reply == "result=0 text=\"Welcome"* ]] || problems+="; the service's welcome did not open the gate"
        else
            [[ $reply == "result=244 text=\"API ERROR"* ]] || problems+="; not result 244 API ERROR"
        fi
        over "$scan_s" "$SCAN_BOUND_S" && problems+="; scan reply after more than ${SCAN_BOUND_S} s"
        ((other_rc == 0)) || problems+="; the other gate got no reply (gatesim exit $other_rc)"
        over "$other_s" "$OTHER_BOUND_S" && problems+="; the other gate waited more than ${OTHER_BOUND_S} s"
        answered_now "$gport" || problems+="; no answer to a time request afterwards"
        cmp -s "$dir/original.txt" "$dir/gate_qrcode.txt" || problems+="; list file changed"
        verdict "validation $mode" "$problems" "scan: $reply after ${scan_s} s; the other gate waited ${other_s} s"
    done
    stop_pid "$gateway_pid"
}

# start_echo PORT: the cloud comes back as gatesim's echo server; sets echo_pid.
start_echo() {
    start_listener echo "$gatesim" --echo-server --port "$1"
    echo_pid=$listener_pid
}

# recovered PORT GATE: a gate is answered through the cloud within RECOVER_S;
# sets recover_s.
recovered() {
    local t0 end
    t0=$(ms_now)
    end=$((t0 + RECOVER_S * 1000))
    while (($(ms_now) < end)); do
        if probe "$1" "$2" 1000; then
            recover_s=$(seconds_since "$t0")
            return 0
        fi
    done
    recover_s=">$RECOVER_S"
    return 1
}

run_cloud() {
    local dir=$work/cloud cport gport problems before rcs
    mkdir -p "$dir"
    checks make-lists "$dir" 2000 4 8 >/dev/null
    cport=$(free_port)
    gport=$(free_port)
    prepare_gateway "$dir" "$gport" UseCloud=1 RemoteHost=127.0.0.1 "RemotePort=$cport"
    start_echo "$cport"
    start_gateway "$dir" "$gport" || { fail "cloud: the gateway did not start (through the echo cloud)"; return; }
    echo "== cloud faults (gates 10000001 and 10000003; the echo server plays the cloud before and after)"
    for mode in refusing close deaf; do
        problems=""
        stop_pid "$echo_pid"
        listener_pid=""
        [[ $mode == refusing ]] || start_listener "cloud-$mode" python3 "$peer_py" serve "$mode" "$cport" || { fail "cloud $mode: no peer"; continue; }
        before=$(grep -c 'error' "$work/cloud.stdout" || true)
        rcs=""
        for _ in 1 2 3; do
            local rc=0
            probe "$gport" 10000001 1000 || rc=$?
            rcs+=" $rc"
        done
        local figures="time requests during the fault: gatesim exits$rcs (3 = no reply)"
        if [[ $mode == deaf ]]; then
            local rss0 rss1 sent
            rss0=$(rss_kb "$gateway_pid")
            sent=$(python3 "$peer_py" flood "$gport" "$FLOOD_MB" | tail -1)
            sleep 1
            rss1=$(rss_kb "$gateway_pid")
            figures+="; flood from gate 10000003: $sent bytes; resident ${rss0} kB -> ${rss1} kB"
            ((rss1 - rss0 <= RSS_BOUND_MB * 1024)) || problems+="; resident memory grew by more than ${RSS_BOUND_MB} MB"
        fi
        figures+="; pane lines with 'error': $(($(grep -c 'error' "$work/cloud.stdout" || true) - before))"
        alive "$gateway_pid" || { fail "cloud $mode: the gateway ended ($figures)"; return; }
        [[ -n $listener_pid ]] && stop_pid "$listener_pid"
        start_echo "$cport"
        recovered "$gport" 10000001 || problems+="; gate 10000001 not answered through the cloud again"
        figures+="; answered through the cloud again after ${recover_s} s"
        if [[ $mode == deaf ]]; then
            recovered "$gport" 10000003 || problems+="; the flooding gate's link did not come back"
        fi
        cmp -s "$dir/original.txt" "$dir/gate_qrcode.txt" || problems+="; list file changed"
        verdict "cloud $mode" "$problems" "$figures"
    done
    stop_pid "$gateway_pid"
    stop_pid "$echo_pid"
}

# admit PORT N: scans ordinary code N at entry gate 10000001; sets admit_reply.
admit() {
    admit_reply=$(scan_reply "$1" 10000001 "$(code "$2")" 5000)
}
admitted_ok() { [[ $admit_reply == 'result=0 text="Have a good time"'* ]]; }
log_holds() { grep -qs "^$(code "$2")"$'\r'"\$" "$1"/Log/log_*.txt; }

# read_only_dir DIR: a read-only bind mount over DIR (root passes permission bits).
read_only_dir() {
    mount --bind "$1" "$1" && mounts+=("$1") && mount -o remount,bind,ro "$1"
}

run_logdir() {
    local dir=$work/logdir gport problems log before
    mkdir -p "$dir"
    checks make-lists "$dir" 2000 4 8 >/dev/null
    gport=$(free_port)
    prepare_gateway "$dir" "$gport" '[CtrlAPI]' UseAPI=0 StaffCode=9
    start_gateway "$dir" "$gport" || { fail "logdir: the gateway did not start"; return; }
    echo "== Log directory faults (local mode; ordinary codes admitted at gate 10000001)"
    admit "$gport" 1
    if ! admitted_ok || ! log_holds "$dir" 1; then
        fail "logdir: the first admission was not logged ($admit_reply)"
        return
    fi

    problems=""
    rm -rf "$dir/Log"
    admit "$gport" 2
    admitted_ok || problems+="; admission refused: $admit_reply"
    answered_now "$gport" || problems+="; no answer to a time request"
    checks list-lines "$dir/original.txt" "$dir/gate_qrcode.txt" >/dev/null || problems+="; list file not whole"
    grep -q "^$(code 2)" "$dir/gate_qrcode.txt" && problems+="; the admitted code is still in the saved list"
    local outcome="code 2 admitted ($admit_reply)"
    if log_holds "$dir" 2; then outcome+=", the gateway made Log again and logged it"; else problems+="; code 2 not logged (Log not made again)"; fi
    admit "$gport" 3
    if log_holds "$dir" 3; then outcome+="; code 3 logged after it"; else problems+="; code 3 not logged"; fi
    verdict "Log directory removed" "$problems" "$outcome"

    problems=""
    log=$(ls "$dir"/Log/log_*.txt)
    cp "$log" "$work/log.before"
    if read_only_dir "$dir/Log"; then
        admit "$gport" 4
        admitted_ok || problems+="; admission refused: $admit_reply"
        answered_now "$gport" || problems+="; no answer to a time request"
        cmp -s "$log" "$work/log.before" || problems+="; the read-only log changed"
        umount "$dir/Log"
        admit "$gport" 5
        head -c "$(stat -c %s "$work/log.before")" "$log" | cmp -s - "$work/log.before" || problems+="; earlier log lines lost"
        log_holds "$dir" 5 || problems+="; code 5 not logged once Log was writable again"
        grep -q "Daily log not written: .*log_" "$work/logdir.stdout" || problems+="; no pane line for the failed log write"
        grep -q "Daily log written again: .*log_" "$work/logdir.stdout" || problems+="; no pane line for the log's recovery"
        checks list-lines "$dir/original.txt" "$dir/gate_qrcode.txt" >/dev/null || problems+="; list file not whole"
        verdict "Log directory read-only" "$problems" "code 4 admitted ($admit_reply) without its log line, reported in the pane; earlier lines kept; code 5 logged after, the recovery reported"
    else
        fail "Log directory read-only: a read-only bind mount needs root"
    fi
    stop_pid "$gateway_pid"
}

run_disk() {
    local mnt=$work/disk gport problems list_bytes size avail before_log
    mkdir -p "$mnt" "$work/disk-lists"
    checks make-lists "$work/disk-lists" 20000 4 8 >/dev/null
    list_bytes=$(stat -c %s "$work/disk-lists/gate_qrcode.txt")
    size=$(($(stat -c %s "$gateway_bin") + 4 * list_bytes + 1048576))
    mount -t tmpfs -o "size=$size" soakdisk "$mnt" || { fail "disk: no tmpfs (needs root)"; return; }
    mounts+=("$mnt")
    cp "$work/disk-lists/gate_qrcode.txt" "$work/disk-lists/original.txt" "$mnt/"
    gport=$(free_port)
    prepare_gateway "$mnt" "$gport" '[CtrlAPI]' UseAPI=0 StaffCode=9
    start_gateway "$mnt" "$gport" || { fail "disk: the gateway did not start"; return; }
    echo "== disk full while saving (tmpfs of $((size / 1024)) kB; gate_qrcode.txt $((list_bytes / 1024)) kB)"
    admit "$gport" 1
    admitted_ok || { fail "disk: the first admission failed ($admit_reply)"; return; }

    local step fill_to code_n
    for step in half none; do
        problems=""
        avail=$(df -B1 --output=avail "$mnt" | tail -1)
        if [[ $step == half ]]; then fill_to=$((avail - list_bytes / 2)); code_n=2; else fill_to=$avail; code_n=3; fi
        dd if=/dev/zero of="$mnt/filler-$step" bs=4096 count=$((fill_to / 4096 + 1)) >/dev/null 2>&1 || true
        cp "$mnt/gate_qrcode.txt" "$work/list.before"
        before_log=$(cat "$mnt"/Log/log_*.txt | wc -c)
        admit "$gport" "$code_n"
        admitted_ok || problems+="; admission refused: $admit_reply"
        answered_now "$gport" || problems+="; no answer to a time request"
        cmp -s "$mnt/gate_qrcode.txt" "$work/list.before" || problems+="; the list file changed although it could not be saved"
        checks list-lines "$mnt/original.txt" "$mnt/gate_qrcode.txt" >/dev/null || problems+="; list file not whole"
        local logged="its log line lost"
        log_holds "$mnt" "$code_n" && logged="its log line written"
        local leftovers
        leftovers=$(find "$mnt" -maxdepth 1 -name 'gate_qrcode.txt.*' | wc -l)
        verdict "disk full ($step of the list fits)" "$problems" \
            "code $code_n admitted ($admit_reply), the old list kept, $logged; $(df -B1 --output=avail "$mnt" | tail -1 | tr -d " ") bytes free after; temporary list files left: $leftovers; log ${before_log} -> $(cat "$mnt"/Log/log_*.txt | wc -c) bytes"
    done

    problems=""
    rm -f "$mnt"/filler-*
    admit "$gport" 4
    admitted_ok || problems+="; admission refused: $admit_reply"
    checks list-lines "$mnt/original.txt" "$mnt/gate_qrcode.txt" >/dev/null || problems+="; list file not whole"
    for n in 1 2 3 4; do grep -q "^$(code "$n")" "$mnt/gate_qrcode.txt" && problems+="; code $n still in the saved list"; done
    log_holds "$mnt" 4 || problems+="; code 4 not logged"
    # The list is written in the background: its report may come a moment after the reply.
    for _ in $(seq 40); do grep -q "List saved again: " "$work/disk.stdout" && break; sleep 0.05; done
    grep -q "List not saved: .*gate_qrcode.txt: " "$work/disk.stdout" || problems+="; no pane line for the failed saves"
    grep -q "List saved again: " "$work/disk.stdout" || problems+="; no pane line for the save that worked again"
    verdict "disk space back" "$problems" "code 4 admitted; the saved list lacks codes 1-4; the failed saves and the recovery each reported in the pane"
    stop_pid "$gateway_pid"
}

for group in $GROUPS_RUN; do
    case $group in
    validation | cloud | logdir | disk) "run_$group" ;;
    *) echo "unknown group $group" >&2; exit 1 ;;
    esac
done
finish
