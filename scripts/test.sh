#!/usr/bin/env bash
# Set-up on a fresh Debian 12 machine, then build and run every test.
#   bash scripts/test.sh            (as root, or as a user with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup-debian.sh

build=${ZUV_BUILD:-$root/build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

# A throwaway PostgreSQL cluster on loopback for the tests that run on PostgreSQL too.
pg_stop=()
if [ -f scripts/start-test-postgres.sh ]; then
  # shellcheck source=/dev/null
  source scripts/start-test-postgres.sh
  pg_stop=(stop_test_postgres)
fi
cleanup() { if ((${#pg_stop[@]})); then "${pg_stop[@]}" || true; fi; }
trap cleanup EXIT

status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=$?

# Short, bounded fuzzing of the parsers: no crash, no sanitizer report.
if [ -f scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh || status=1
fi
exit $status
