#!/usr/bin/env bash
# Tries the Debian package on this machine (not part of the tests: it installs
# and removes a system package and creates a system user). Installs the
# package, checks the owners and modes of the program and of the site, runs the
# gateway the way its unit does, commissions a simulated gate, ends the gateway
# with SIGTERM, upgrades the package (also over a link planted in the site),
# removes and purges it.
# Run as root on a machine without a qelmtcpgate package of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }
die() { echo "FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "run as root"
dpkg-query -W -f='${Status}' qelmtcpgate 2>/dev/null | grep -q installed && die "qelmtcpgate is already installed here"

out=build/package-trial
dir=/opt/qelmtcpgate
site=/var/lib/qelmtcpgate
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
owners() { stat -c '%A %U:%G %n' "$@"; }
owners "$dir" "$dir"/* "$site" "$site"/*
expect_owner() { # MODE OWNER PATH
  [ "$(stat -c '%A %U:%G' "$3")" = "$1 $2" ] || die "$3 is $(stat -c '%A %U:%G' "$3"), not $1 $2"
}
expect_owner drwxr-xr-x root:root "$dir"
expect_owner -rwxr-xr-x root:root "$dir/QelmTcpGate"
expect_owner -rwxr-xr-x root:root "$dir/gatesim"
expect_owner -rwxr-xr-x root:root "$dir/qelm-venue"
expect_owner -rw-r--r-- root:root "$dir/QelmTcpGate.ini.default"
expect_owner drwxrws--- qelmtcpgate:qelmtcpgate "$site"
expect_owner -rw-rw---- qelmtcpgate:qelmtcpgate "$site/QelmTcpGate.ini"

step "the service user cannot change the program"
for path in "$dir" "$dir/QelmTcpGate" "$dir/gatesim" "$dir/qelm-venue" "$dir/QelmTcpGate.ini.default"; do
  if runuser -u qelmtcpgate -- test -w "$path"; then die "qelmtcpgate can write $path"; fi
done
runuser -u qelmtcpgate -- sh -c "cp /bin/true $dir/QelmTcpGate" 2>/dev/null && die "qelmtcpgate replaced the program"
runuser -u qelmtcpgate -- test -w "$site" || die "qelmtcpgate cannot write $site"
echo "$dir and its files are root's; $site is the service's"

step "the venue tool runs from the package"
"$dir/qelm-venue" --version | grep -qx "qelm-venue $(dpkg-query -W -f='${Version}' qelmtcpgate | sed 's/-[0-9]*$//')" ||
  die "qelm-venue --version does not print the package's version"
rc=0
"$dir/qelm-venue" --db "host=/nonexistent password=TrialPw" status 2>"$out/venue.err" || rc=$?
[ "$rc" -eq 1 ] || die "qelm-venue status without a database: exit code $rc, not 1"
grep -q TrialPw "$out/venue.err" && die "qelm-venue showed the password"
"$dir/qelm-venue" --version

step "site settings: a free port for this trial, a site name"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
runuser -u qelmtcpgate -- sed -i "s/^LocalPort=.*/LocalPort=$port\r/; s/^GateName=.*/GateName=TrialSite\r/" "$site/QelmTcpGate.ini"
grep -a -E '^(LocalPort|GateName|GateA)=' "$site/QelmTcpGate.ini"

# The unit's own user, directory and command line.
user=$(sed -n 's/^User=//p' "$unit")
workdir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
command=$(sed -n 's/^ExecStart=//p' "$unit")
umask_value=$(sed -n 's/^UMask=//p' "$unit")
step "site lists: two valid QR codes and a card, written as the service user"
runuser -u "$user" -- sh -c "umask $umask_value && printf 'TRIAL0001\r\nTRIAL0002\r\n' >$site/gate_qrcode.txt && printf '0123456789\r\n' >$site/gate_card.txt"
cat -A "$site/gate_qrcode.txt"

journal=$(mktemp)
trap 'rm -f "$journal"' EXIT
# The environment a system unit gets, with nothing of this shell's. Without
# systemd as PID 1 nothing applies StateDirectory=; postinst made the directory.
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
grep -a -E '^(LocalPort|GateName|GateA)=' "$site/QelmTcpGate.ini"
grep -aq "^GateA=$serial" "$site/QelmTcpGate.ini" || die "the settings were not written"
echo "-- the admitted code left the list and entered the daily log:"
cat -A "$site/gate_qrcode.txt"
cat -A "$site"/Log/log_*.txt
grep -aq TRIAL0001 "$site"/Log/log_*.txt || die "no daily log entry"
[ -z "$(ls -A "$dir" | grep -vx -e QelmTcpGate -e gatesim -e qelm-venue -e QelmTcpGate.ini.default)" ] || die "the gateway wrote into $dir: $(ls -A "$dir")"

step "the files of the site before the upgrade"
site_files() { (cd "$site" && find QelmTcpGate.ini gate_qrcode.txt gate_card.txt Log -type f -print0 | sort -z |
                xargs -0 stat -c '%A %U:%G %s %n' && find QelmTcpGate.ini gate_*.txt Log -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(site_files)
echo "$before"

step "upgrade: dpkg -i $second"
dpkg -i "$second"
dpkg-query -W -f='installed ${Package} ${Version}\n' qelmtcpgate
after=$(site_files)
diff <(echo "$before") <(echo "$after") || die "the upgrade changed the site's files"
echo "site files unchanged"
owners "$dir" "$site"
expect_owner drwxr-xr-x root:root "$dir"
expect_owner drwxrws--- qelmtcpgate:qelmtcpgate "$site"

step "a link the service user leaves at the settings file's name leads the maintainer scripts nowhere"
victim=$(mktemp)
echo "root's own file" >"$victim"
chmod 0600 "$victim"
runuser -u qelmtcpgate -- mv "$site/QelmTcpGate.ini" "$site/QelmTcpGate.ini.kept"
runuser -u qelmtcpgate -- ln -s "$victim" "$site/QelmTcpGate.ini"
dpkg -i "$second"
[ "$(cat "$victim")" = "root's own file" ] || die "postinst wrote through the link"
expect_owner -rw------- root:root "$victim"
[ -L "$site/QelmTcpGate.ini" ] || die "the link was replaced"
runuser -u qelmtcpgate -- mv -f "$site/QelmTcpGate.ini.kept" "$site/QelmTcpGate.ini"
rm -f "$victim"
diff <(echo "$before") <(site_files) || die "the reinstallation changed the site's files"
echo "the link was left alone and led nowhere"

step "dpkg -r qelmtcpgate: the programs go, the site's files stay"
dpkg -r qelmtcpgate
ls -la "$site"
[ ! -e "$dir/QelmTcpGate" ] || die "the program is still there"
diff <(echo "$before") <(site_files) || die "removal changed the site's files"

step "dpkg --purge qelmtcpgate: the site's directory goes"
dpkg --purge qelmtcpgate
[ ! -e "$site" ] || die "$site is still there"
[ ! -e "$dir" ] || die "$dir is still there"
echo "$site and $dir are gone"
dpkg-statoverride --list "$dir" || echo "no statoverride left for $dir"
if [ "$user_existed" = no ]; then
  deluser --system qelmtcpgate
fi
step "trial passed"
