#!/usr/bin/env bash
# Installs what is missing, builds, and runs VELQ from the repository folder on the
# SQLite database named in .env. On first run .env is made from .env.example with a
# freshly generated API key, which is printed once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

if [[ ! -e .env ]]; then
  key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
  umask 077
  sed "s/^API_KEYS=.*/API_KEYS=${key}/" .env.example > .env
  echo "Generated an API key and stored it in .env (keep it secret):"
  echo "  ${key}"
  echo "Try: curl -H 'Authorization: Bearer ${key}' 'http://127.0.0.1:8080/query?sql=SELECT%20sqlite_version()'"
fi
exec build/velq
