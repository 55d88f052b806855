#!/usr/bin/env bash
# kill -9 at random moments while four gates send ordinary, staff and
# multi-entry codes of the valid list (local mode; gates C and D are exit gates,
# so multi-entry codes go round). After each kill:
#   - "gate_qrcode.txt" is a list the gateway can have written: whole CR LF
#     lines, each a code of the original list, every staff code still there, and
#     of the codes it lacks at most one more than before the kill without a daily
#     log line (the code in flight; a cut file loses more);
#   - no code is taken from the list without its log line (a kill between the
#     list save and the log append of one admission);
#   - every entry admission whose reply reached a gate stands in the daily log
#     under Log/ at least as often as the gates were told.
#
#   bench/kill9.sh [build-dir]
#
# Tunables: N kills (1000), LIST_CODES ordinary codes in the list (20000),
# MAX_DELAY_MS longest time from the gates' start to the kill (1500).
# Each kill costs a restart (the listener opens ~3 s after start) and the checks:
# 5 to 13 s on a busy 2-core machine, so the default N runs for hours.
# Prints a PASS/FAIL line per failed kill and per check, then a summary.
set -euo pipefail
SOAK_NAME=kill9
source "$(dirname "$0")/soak-lib.sh"

N=${N:-1000}
LIST_CODES=${LIST_CODES:-20000}
MAX_DELAY_MS=${MAX_DELAY_MS:-1500}

dir=$work/gateway
mkdir -p "$dir"
checks make-lists "$dir" "$LIST_CODES" 4 8 >/dev/null
mv "$dir/original.txt" "$dir/codes.txt" "$work/"
port=$(free_port)
prepare_gateway "$dir" "$port" '[Gate]' GateCExit=1 GateDExit=1 '[CtrlAPI]' UseAPI=0 StaffCode=9 MulitCode=M

echo "== kill9: $N kills of a gateway with $LIST_CODES+12 codes in gate_qrcode.txt; 4 gates (A, B entry; C, D exit)"
admitted=$work/admitted.txt
: >"$admitted"
bad_lists=0 bad_logs=0 no_start=0 kills_in_traffic=0 unlogged=0 kills_between=0
start_ms=$(date +%s%3N)
for ((i = 1; i <= N; i++)); do
    if ! start_gateway "$dir" "$port"; then
        no_start=$((no_start + 1))
        fail "kill $i: the gateway did not start again after kill $((i - 1))"
        break
    fi
    before=$(wc -l <"$admitted")
    "$gatesim" --load -p "$port" -g 10000001 -n 4 -m 1000000 --kind list --codes "$work/codes.txt" \
        --seed "$i" --timeout 10000 --label kill9 --admitted-log "$admitted" >/dev/null 2>&1 &
    load_pid=$!
    pids+=("$load_pid")
    sleep "$(awk -v r=$((RANDOM % MAX_DELAY_MS + 1)) 'BEGIN { printf "%.3f", r / 1000 }')"
    kill -9 "$gateway_pid"
    wait "$gateway_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    after=$(wc -l <"$admitted")
    ((after > before)) && kills_in_traffic=$((kills_in_traffic + 1))

    # One code can be in flight at a kill: taken from the saved list before its
    # log line was written. More than one new such code means a cut list.
    verdict=$(checks list-whole "$work/original.txt" "$dir/gate_qrcode.txt" "$dir/Log") || true
    now_unlogged=$(sed -n 's/^ok .*unlogged=\([0-9]*\).*/\1/p' <<<"$verdict")
    if [[ -z $now_unlogged ]] || ((now_unlogged > unlogged + 1)); then
        bad_lists=$((bad_lists + 1))
        ((bad_lists <= 10)) && fail "kill $i: gate_qrcode.txt $verdict (before the kill: unlogged=$unlogged)"
        cp "$dir/gate_qrcode.txt" "$work/bad-list-$i.txt" 2>/dev/null || true
    fi
    if [[ -n $now_unlogged ]] && ((now_unlogged > unlogged)); then
        kills_between=$((kills_between + 1))
        unlogged=$now_unlogged
    fi
    if ! verdict=$(checks admitted-logged "$admitted" "$dir/Log"); then
        bad_logs=$((bad_logs + 1))
        ((bad_logs <= 10)) && fail "kill $i: daily log $verdict"
    fi
    ((i % (N > 200 ? 50 : 10) == 0)) && note "$i kills done"
done
done_kills=$((i - 1))
seconds=$(( ($(date +%s%3N) - start_ms) / 1000 ))
leftovers=$(find "$dir" -maxdepth 1 -name 'gate_qrcode.txt.*' | wc -l)
list_state=$(checks list-whole "$work/original.txt" "$dir/gate_qrcode.txt" "$dir/Log" || true)
log_state=$(checks admitted-logged "$admitted" "$dir/Log" || true)

note "kills: $done_kills in ${seconds} s; $kills_in_traffic of them after at least one admission of their run"
note "final list: $list_state; daily log: $log_state"
note "temporary list files left beside gate_qrcode.txt by kills mid-save: $leftovers"
if ((no_start == 0 && done_kills == N)); then pass "restart: the gateway came up after each of $N kills"; fi
if ((bad_lists == 0)); then pass "list whole after every kill ($done_kills kills)"; else fail "list cut or foreign after $bad_lists of $done_kills kills"; fi
if ((unlogged == 0)); then
    pass "no code taken from the list without its log line"
else
    fail "$unlogged codes taken from gate_qrcode.txt without a daily log line ($kills_between kills fell between a code's list save and its log append; the gate got no reply; after the restart the code is neither valid nor used)"
fi
if ((bad_logs == 0)); then pass "every admission a gate was told of is in the daily log ($done_kills kills)"; else fail "admissions missing from the daily log after $bad_logs of $done_kills kills"; fi
((bad_lists == 0)) || note "cut lists kept as $work/bad-list-*.txt (KEEP_WORK=1 keeps them)"
finish
