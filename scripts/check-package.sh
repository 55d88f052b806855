#!/usr/bin/env bash
# Makes the Debian package from the Release build and checks it: the files,
# owners and modes it holds, its control data and maintainer scripts, the
# unit (systemd-analyze verify) and the desktop entry.
set -euo pipefail
cd "$(dirname "$0")/.."
# Run alone it installs what it needs; from scripts/test.sh all is there already.
scripts/install-deps.sh dpkg-dev systemd desktop-file-utils

out=build/package-check
rm -rf "$out"
package=$(tools/make-package.sh --out "$out" | tail -n 1)
echo "checking $package"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every file and directory: type and mode, owner, path.
listing=$(dpkg-deb -c "$package" | awk '{ sub(/ -> .*/, ""); print $1, $2, $6 }')
expected="drwxr-xr-x root/root ./lib/
drwxr-xr-x root/root ./lib/systemd/
drwxr-xr-x root/root ./lib/systemd/system/
-rw-r--r-- root/root ./lib/systemd/system/qelmtcpgate.service
drwxr-xr-x root/root ./opt/
drwxr-xr-x root/root ./opt/qelmtcpgate/
-rwxr-xr-x root/root ./opt/qelmtcpgate/QelmTcpGate
-rw-r--r-- root/root ./opt/qelmtcpgate/QelmTcpGate.ini.default
-rwxr-xr-x root/root ./opt/qelmtcpgate/gatesim
-rwxr-xr-x root/root ./opt/qelmtcpgate/qelm-venue
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/qelmtcpgate.desktop
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/qelmtcpgate/
-rw-r--r-- root/root ./usr/share/doc/qelmtcpgate/OPERATIONS.md
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/qelmtcpgate.svg"
if ! diff <(sort <<<"$expected") <(sort <<<"$listing"); then
  fail "package contents differ from the expected list (< expected, > package)"
fi

# Control data: name, version, and the library packages found by shlibdeps.
info=$(dpkg-deb -I "$package")
version=$(sed -n 's/^project(QelmTcpGate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -qx " Package: qelmtcpgate" <<<"$info" || fail "package name"
grep -qx " Version: $version-1" <<<"$info" || fail "version $version-1"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for dep in adduser libc6 libstdc++6 libqt6core6 libqt6network6 libqt6widgets6 libcurl4 libpq5 libqt6httpserver6 \
           libprometheus-cpp-core1.0 libsystemd0; do
  grep -Fqx "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done
for script in postinst prerm postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script +#!/bin/sh" <<<"$info" || fail "$script missing or not executable"
done

# The unit and the desktop entry as installed.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"
unit="$root/lib/systemd/system/qelmtcpgate.service"
# verify resolves ExecStart on the running system, so point it at the unpacked program.
sed "s|=/opt/qelmtcpgate|=$root/opt/qelmtcpgate|" "$unit" >"$root/qelmtcpgate.service"
if ! verify=$(systemd-analyze verify --man=no "$root/qelmtcpgate.service" 2>&1) || [ -n "$verify" ]; then
  fail "systemd-analyze verify: $verify"
fi
# Exposure 1.5 of 10 when this was written; the threshold counts tenths.
if ! security=$(systemd-analyze security --offline=true --threshold=20 "$root/qelmtcpgate.service" 2>&1); then
  fail "the unit's lockdown weakened: $(tail -n 1 <<<"$security")"
fi
for line in Type=notify NotifyAccess=main WatchdogSec=10 User=qelmtcpgate WorkingDirectory=/var/lib/qelmtcpgate \
            "ExecStart=/opt/qelmtcpgate/QelmTcpGate --site /var/lib/qelmtcpgate" \
            StateDirectory=qelmtcpgate StateDirectoryMode=2770 \
            KillSignal=SIGTERM Restart=on-failure After=network-online.target Wants=network-online.target \
            NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes \
            PrivateDevices=yes "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX"; do
  grep -qx "$line" "$unit" || fail "unit lacks $line"
done
grep -q '^PrivateNetwork=' "$unit" && fail "PrivateNetwork would cut the unit off the network"
# The service writes its state directory and nothing else, the program least of all.
grep -q '^ReadWritePaths=' "$unit" && fail "the unit opens more than its state directory for writing"
grep -qx 'Exec=sh -c "umask 0007 && exec /opt/qelmtcpgate/QelmTcpGate --site /var/lib/qelmtcpgate"' \
  "$root/usr/share/applications/qelmtcpgate.desktop" || fail "desktop entry does not run the site in /var/lib/qelmtcpgate"

# Owners and modes the maintainer scripts give: the program's directory back
# to root, the site's directory to the service, the settings file made as the
# service user; nothing of the package handed to the service.
control=$(mktemp -d)
dpkg-deb -e "$package" "$control"
postinst="$control/postinst"
grep -q 'dpkg-statoverride --add\|--update --add' "$postinst" && fail "postinst hands a packaged path to the service"
grep -qx '    chown root:root "$program"' "$postinst" || fail "postinst does not give the program's directory to root"
grep -qx '    chmod 0755 "$program"' "$postinst" || fail "postinst does not make the program's directory 0755"
grep -qx '    install -d -o "$user" -g "$user" -m 2770 "$site"' "$postinst" || fail "postinst does not make the site's directory $user:$user 2770"
grep -q '^    runuser -u "$user" -- sh -c .*install -m 0660' "$postinst" || fail "postinst does not make the settings file as the service user"
rm -rf "$control"
desktop-file-validate "$root/usr/share/applications/qelmtcpgate.desktop" || fail "desktop entry"

[ "$failures" -eq 0 ] || { echo "$failures package check(s) failed" >&2; exit 1; }
echo "package checks passed"
