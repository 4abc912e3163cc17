#!/usr/bin/env bash
# Set-up on a fresh Debian 12 machine, then every check CI runs, in this order:
#   format     clang-format over the tracked sources (scripts/check-format.sh)
#   release    release build with warnings as errors, every test
#   tidy       clang-tidy with .clang-tidy over every tracked source, on the release build's
#              compile database (scripts/tidy.sh); a finding fails the step
#   debug      AddressSanitizer + UndefinedBehaviorSanitizer build, every test
#   tsan       ThreadSanitizer build of the server's core, its in-process tests (worker threads
#              on the connection pool and the sessions). The process tests of the server stay
#              under AddressSanitizer (debug): Debian's gRPC is not built for ThreadSanitizer,
#              which then reports the hand-over of gRPC's own buffers between its threads.
#   fuzz       every fuzz target for a bounded time (scripts/fuzz.sh)
# Each step reports the CPU time it took (user + system, its children included); a failed step
# fails the run, the later steps still run.
#   bash scripts/test.sh                  (as root, or as a user with sudo)
#   ZUV_STEPS="release tsan" bash scripts/test.sh     only these steps
#   ZUV_JOBS=4 bash scripts/test.sh                   parallel jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh

jobs=${ZUV_JOBS:-$(nproc)}
steps=${ZUV_STEPS:-format release tidy debug tsan fuzz}
tick=$(getconf CLK_TCK)

# A throwaway PostgreSQL cluster on loopback for the tests that run on PostgreSQL too.
# shellcheck source=/dev/null
source scripts/start-test-postgres.sh
trap 'stop_test_postgres || true' EXIT

# CPU time of this shell's finished children, in ticks.
children_cpu() {
  local stat
  stat=$(cat /proc/$$/stat)
  read -ra f <<<"${stat##*) }"
  echo $((f[13] + f[14]))
}

status=0
report=()
run_step() {
  local name=$1
  shift
  local cpu0 wall0=$SECONDS rc=0
  cpu0=$(children_cpu)
  echo "===== $name"
  # In the background the step keeps errexit (it would be off on the left of ||).
  "$@" &
  wait $! || rc=$?
  local cpu=$((($(children_cpu) - cpu0) / tick)) wall=$((SECONDS - wall0))
  local verdict=ok
  if ((rc)); then verdict="FAILED ($rc)"; status=1; fi
  report+=("$(printf '%-8s %-12s cpu %4dm%02ds  wall %4dm%02ds' "$name" "$verdict" \
    $((cpu / 60)) $((cpu % 60)) $((wall / 60)) $((wall % 60)))")
  echo "===== $name: $verdict"
}

ctest_in() {
  (cd "$1" && shift && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

step_format() { bash scripts/check-format.sh; }

step_release() {
  cmake --preset release -DZUV_WERROR=ON
  cmake --build --preset release -j "$jobs"
  ctest_in build/release
}

# After release: the sources include what uic and protoc wrote into that build.
step_tidy() { ZUV_JOBS=$jobs bash scripts/tidy.sh build/release; }

step_debug() {
  cmake --preset debug -DZUV_WERROR=ON
  cmake --build --preset debug -j "$jobs"
  ctest_in build/debug
}

step_tsan() {
  cmake --preset tsan -DZUV_WERROR=ON
  cmake --build --preset tsan -j "$jobs"
  ctest --preset tsan -j "$jobs" --timeout 600
}

step_fuzz() { bash scripts/fuzz.sh; }

for s in $steps; do
  run_step "$s" "step_$s"
done

echo
echo "CPU time per step (user + system) on $(nproc) cores, $jobs jobs:"
printf '  %s\n' "${report[@]}"
exit $status
