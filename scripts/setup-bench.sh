#!/usr/bin/env bash
# Installs what bench/run needs besides the build tools, from Debian packages:
# wrk (load generator), nginx-light (the HTTP floor), pgbench (PostgreSQL's ceiling).
# Quick when everything is already there: apt is only touched for missing packages.
set -euo pipefail

# pgbench for PostgreSQL 15 ships in postgresql-15 on Debian 12.
# sqlite3 and mariadb-client-core seed the fixtures, iproute2 gives ss for the readiness
# checks; the MariaDB program builds on libmariadb-dev and pkg-config from setup.sh.
packages=(wrk nginx-light postgresql-15 postgresql-client-15 libsqlite3-dev sqlite3 mariadb-client-core gcc python3 iproute2 coreutils)

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO=sudo

nginx_status=$(dpkg-query -W -f='${Status}' nginx-light 2>/dev/null || true)
[[ "$nginx_status" == "install ok installed" ]] || stop_system_nginx=1
bash "$(dirname "$0")/setup.sh" "${packages[@]}"

# Debian starts its own nginx on install, listening on port 80 of every address; the
# benchmark runs a private copy on 127.0.0.1 only, so the one the install started goes.
if [[ -n ${stop_system_nginx:-} && -s /run/nginx.pid ]]; then
  pid=$(cat /run/nginx.pid)
  if [[ $pid =~ ^[0-9]+$ && "$(cat "/proc/$pid/comm" 2>/dev/null || true)" == nginx ]]; then
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet nginx 2>/dev/null; then
      $SUDO systemctl stop nginx || true
    else
      $SUDO kill -QUIT "$pid" 2>/dev/null || true
    fi
  fi
fi
