#!/usr/bin/env bash
# Builds the Debian package, verifies its systemd unit, installs it with dpkg,
# checks that the installed binary serves /health as the package's own user with the
# settings file the package wrote, then removes and purges it and checks that nothing
# of it is left. Needs root; skipped (status 77) otherwise.
#
#   tests/package/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
[[ $(id -u) -eq 0 ]] || { echo "package test: needs root, skipped"; exit 77; }
if dpkg-query -W -f='${Status}' velq 2>/dev/null | grep -q "install ok installed"; then
    echo "package test: velq is installed on this machine already; not touching it, skipped"
    exit 77
fi

work=$(mktemp -d /tmp/velq-package.XXXXXX)
pid=""
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
    dpkg --purge velq >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cd "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1 || { cat cpack.log; fail "cpack failed"; }
deb=$(ls velq_*_amd64.deb)
[[ $deb =~ ^velq_[0-9.]+_amd64\.deb$ ]] || fail "unexpected package name $deb"
dpkg-deb -f "$deb" Depends | grep -q "libpq5" || fail "library dependencies missing from the control file"

# Every file under the package's own paths.
while read -r path; do
    case "$path" in
        ./|./etc/|./etc/velq/*|./lib/|./lib/systemd/|./lib/systemd/system/|./lib/systemd/system/velq.service) ;;
        ./usr/|./usr/bin/|./usr/bin/velq|./usr/share/|./usr/share/doc/|./usr/share/doc/velq/*) ;;
        *) fail "file outside the package's paths: $path" ;;
    esac
done < <(dpkg-deb -c "$deb" | awk '{print $6}')

dpkg -i "$deb" >dpkg-install.log 2>&1 || { cat dpkg-install.log; fail "dpkg -i failed"; }
[[ -x /usr/bin/velq ]] || fail "/usr/bin/velq missing"
getent passwd velq >/dev/null || fail "no velq user"
[[ $(stat -c %U /var/lib/velq) == velq ]] || fail "/var/lib/velq not owned by velq"
grep -Eq '^API_KEYS=[0-9a-f]{64}$' /etc/velq/velq.env || fail "no generated key in /etc/velq/velq.env"
[[ $(stat -c %a /etc/velq/velq.env) == 640 ]] || fail "/etc/velq/velq.env is not 0640"
verify=$(systemd-analyze verify /lib/systemd/system/velq.service 2>&1) || { echo "$verify"; fail "systemd-analyze verify failed"; }
[[ -z $verify ]] || { echo "$verify"; fail "systemd-analyze verify reported problems"; }

# Run it as the unit would: its user, its settings, its working directory.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The settings file is read as systemd reads it: NAME=value lines, not shell.
mapfile -t settings < <(grep -Ev '^[[:space:]]*(#|$)' /etc/velq/velq.env)
(cd /var/lib/velq && exec setpriv --reuid=velq --regid=velq --init-groups env -i "${settings[@]}" "SERVER_PORT=$port" /usr/bin/velq) >velq.log 2>&1 &
pid=$!
for _ in $(seq 100); do
    reply=$(curl -s "http://127.0.0.1:$port/health" || true)
    [[ -n $reply ]] && break
    sleep 0.1
done
[[ $reply == '{"alive": true}' ]] || { cat velq.log; fail "installed binary did not answer /health: $reply"; }
key=$(sed -n 's/^API_KEYS=//p' /etc/velq/velq.env)
rows=$(curl -s -H "Authorization: Bearer $key" "http://127.0.0.1:$port/query?sql=SELECT%201%20AS%20one")
[[ $rows == *'"rows":[{"one":"1"}]'* ]] || fail "installed binary did not run a statement: $rows"
kill -TERM "$pid"
wait "$pid" || fail "velq did not exit cleanly on SIGTERM"
pid=""

dpkg -r velq >dpkg-remove.log 2>&1 || { cat dpkg-remove.log; fail "dpkg -r failed"; }
[[ ! -e /usr/bin/velq && ! -e /lib/systemd/system/velq.service ]] || fail "files left after dpkg -r"
[[ -e /etc/velq/velq.env.example ]] || fail "dpkg -r removed a conffile (only a purge should)"
dpkg --purge velq >dpkg-purge.log 2>&1 || { cat dpkg-purge.log; fail "dpkg --purge failed"; }
[[ ! -e /etc/velq && ! -e /var/lib/velq ]] || fail "files left after dpkg --purge"
echo "package test: $deb installs, serves, removes and purges cleanly"
