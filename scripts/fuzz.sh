#!/usr/bin/env bash
# Short, bounded fuzzing of the parsers of outside input (the host's parameter string, comma
# text, the server's check of client statements with its differential oracle): builds only the fuzz targets with clang in their own build folder and runs each for a
# fixed time. Fails on a crash or a sanitizer report.
#   bash scripts/fuzz.sh            ZUV_FUZZ_SECONDS=60 for a longer run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${ZUV_FUZZ_BUILD:-$root/build/fuzz}
seconds=${ZUV_FUZZ_SECONDS:-20}
targets=(fuzz_separarparametros fuzz_commatext fuzz_statementguard)

# tests/fuzz is a project of its own as well: configuring it alone keeps fuzzing independent of the
# rest of the tree and fast (the parsers, the runtime strings and QtCore, the server's database
# layer).
CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for t in "${targets[@]}"; do
  corpus="$work/${t#fuzz_}"
  mkdir -p "$corpus"
  cp -r "tests/fuzz/corpus/${t#fuzz_}/." "$corpus/" 2>/dev/null || true
  echo "== $t (${seconds}s)"
  if ! (cd "$work" && "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -max_len=8192 -print_final_stats=1 "$corpus" 2>"$work/$t.log"); then
    tail -n 60 "$work/$t.log"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$work/$t.log" || tail -n 3 "$work/$t.log"
  fi
done
exit $status
