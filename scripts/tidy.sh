#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy over our own sources. Reads the compile_commands.json
# of a build folder, which must have been built (uic and protoc write headers the sources include).
#   bash scripts/tidy.sh [build folder] [file regex]     default build/release, every source
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/build/release}
filter=${2:-.}
[ -f "$build/compile_commands.json" ] || { echo "tidy: build $build first" >&2; exit 2; }
# clang 14 cannot read qpdf's headers as C++20 with libstdc++ 12 (a std::vector of a class that is
# not complete yet), which GCC accepts: the sources that include them are left to the compiler.
mapfile -t qpdf < <(git grep -l '#include <qpdf/' -- '*.cpp')
mapfile -t files < <(git ls-files -- '*.cpp' | grep -v '^tests/fuzz/' | grep -E -- "$filter" |
  grep -vxF -f <(printf '%s\n' "${qpdf[@]}"))
tidy=run-clang-tidy-14
command -v "$tidy" >/dev/null || tidy=run-clang-tidy
"$tidy" -quiet -p "$build" -j "${ZUV_JOBS:-$(nproc)}" "${files[@]/#/$root/}"
