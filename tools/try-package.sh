#!/usr/bin/env bash
# Tries the Debian package on this machine (not part of the tests: it installs
# and removes a system package and creates a system user). Installs the
# package, runs the gateway the way its unit does, commissions a simulated gate,
# ends the gateway with SIGTERM, upgrades the package, removes and purges it.
# Run as root on a machine without a qelmtcpgate package of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }
die() { echo "FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "run as root"
dpkg-query -W -f='${Status}' qelmtcpgate 2>/dev/null | grep -q installed && die "qelmtcpgate is already installed here"

out=build/package-trial
dir=/opt/qelmtcpgate
unit=/lib/systemd/system/qelmtcpgate.service
serial=1A2B3C4D
user_existed=no
getent passwd qelmtcpgate >/dev/null && user_existed=yes

step "make the package twice (Debian revisions 1 and 2, for the upgrade)"
mkdir -p "$out"
make_package() {
  tools/make-package.sh --out "$out" --revision "$1" 2>"$out/make.log" || { cat "$out/make.log" >&2; die "packaging failed"; }
}
first=$(make_package 1)
second=$(make_package 2)
ls -l "$first" "$second"

step "dpkg -i $first"
dpkg -i "$first"
id qelmtcpgate
stat -c '%A %U:%G %n' "$dir" "$dir"/*

step "site settings: a free port for this trial, a site name"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^LocalPort=.*/LocalPort=$port\r/; s/^GateName=.*/GateName=TrialSite\r/" "$dir/QelmTcpGate.ini"
grep -a -E '^(LocalPort|GateName|GateA)=' "$dir/QelmTcpGate.ini"

# The unit's own user, directory and command line.
user=$(sed -n 's/^User=//p' "$unit")
workdir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
command=$(sed -n 's/^ExecStart=//p' "$unit")
umask_value=$(sed -n 's/^UMask=//p' "$unit")
step "site lists: two valid QR codes and a card, written as the service user"
runuser -u "$user" -- sh -c "umask $umask_value && printf 'TRIAL0001\r\nTRIAL0002\r\n' >$dir/gate_qrcode.txt && printf '0123456789\r\n' >$dir/gate_card.txt"
cat -A "$dir/gate_qrcode.txt"

journal=$(mktemp)
trap 'rm -f "$journal"' EXIT
# The environment a system unit gets, with nothing of this shell's.
# Called in a subshell of its own (background job or command substitution), so
# that exec leaves the gateway itself as that subshell's process.
run_as_unit() {
  cd "$workdir"
  umask "$umask_value"
  exec setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs --inh-caps=-all --bounding-set=-all \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$workdir" USER="$user" \
    LOGNAME="$user" SHELL=/usr/sbin/nologin LANG=C.UTF-8 $command
}

step "run the unit's command line: systemd is not PID 1 here (PID 1 is $(ps -p 1 -o comm=)), so setpriv runs '$command' as $user in $workdir; its output stands in for the journal"
run_as_unit >"$journal" 2>&1 &
gateway=$!
for _ in $(seq 50); do
  ss -ltnH "sport = :$port" | grep -q . && break
  kill -0 "$gateway" 2>/dev/null || die "the gateway ended early: $(cat "$journal")"
  sleep 0.2
done
ss -ltnpH "sport = :$port" | grep -q QelmTcpGate || die "nothing listens on $port"
ps -o user=,group=,pid=,args= -p "$gateway" | sed 's/^/ps: /'

step "a second start as the same user is refused and leaves the first running"
second_rc=0
second_out=$(run_as_unit 2>&1) || second_rc=$?
echo "exit code $second_rc: $second_out"
[ "$second_rc" -eq 0 ] || die "second instance exit code $second_rc"
grep -q "正在运行中" <<<"$second_out" || die "no refusal message"
kill -0 "$gateway" || die "the first instance ended"

step "gatesim connects gate $serial on port $port: housekeeping, then a valid QR code"
"$dir/gatesim" --port "$port" --gate "$serial" params identity time qr=TRIAL0001 || die "gatesim exit code $?"
sleep 0.5
echo "-- the gateway's output (journal):"
cat "$journal"
grep -q "$serial" "$journal" || die "the gate's frames are not in the output"

step "SIGTERM ends it in order"
kill -TERM "$gateway"
rc=0
wait "$gateway" || rc=$?
echo "exit code $rc"
[ "$rc" -eq 0 ] || die "exit code $rc after SIGTERM"
grep -a -E '^(LocalPort|GateName|GateA)=' "$dir/QelmTcpGate.ini"
grep -aq "^GateA=$serial" "$dir/QelmTcpGate.ini" || die "the settings were not written"
echo "-- the admitted code left the list and entered the daily log:"
cat -A "$dir/gate_qrcode.txt"
cat -A "$dir"/Log/log_*.txt
grep -aq TRIAL0001 "$dir"/Log/log_*.txt || die "no daily log entry"

step "the files of the site before the upgrade"
site_files() { (cd "$dir" && find QelmTcpGate.ini gate_qrcode.txt gate_card.txt Log -type f -print0 | sort -z |
                xargs -0 stat -c '%A %U:%G %s %n' && find QelmTcpGate.ini gate_*.txt Log -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(site_files)
echo "$before"

step "upgrade: dpkg -i $second"
dpkg -i "$second"
dpkg-query -W -f='installed ${Package} ${Version}\n' qelmtcpgate
after=$(site_files)
diff <(echo "$before") <(echo "$after") || die "the upgrade changed the site's files"
echo "site files unchanged"
stat -c '%A %U:%G %n' "$dir"

step "dpkg -r qelmtcpgate: the programs go, the site's files stay"
dpkg -r qelmtcpgate
ls -la "$dir"
[ ! -e "$dir/QelmTcpGate" ] || die "the program is still there"
diff <(echo "$before") <(site_files) || die "removal changed the site's files"

step "dpkg --purge qelmtcpgate: the directory goes"
dpkg --purge qelmtcpgate
[ ! -e "$dir" ] || die "$dir is still there"
echo "$dir is gone"
dpkg-statoverride --list "$dir" || echo "no statoverride left for $dir"
if [ "$user_existed" = no ]; then
  deluser --system qelmtcpgate
fi
step "trial passed"
