#!/usr/bin/env bash
# Fails on an #include that crosses the layering. Dependencies point one way:
#   platform: rtl <- data <- ui <- report;  suite -> platform;  module units -> suite, platform
#   host -> suite, platform and the module's C contract (ZUvOzuri/ZUvOzuriExports.h) only
#   server -> none of the client's code, and no Qt
# Our roots are included as <root/...>; a quoted include stays inside its own folder (no "..").
#   bash scripts/check-layering.sh        (a test of its own: ctest -R layering)
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"

roots='rtl|data|ui|report|platform|suite|ZUvOzuri|DNmAdesi|UNmAdesi|DLLUFORM|host|server|tests|bench'
module='ZUvOzuri|DNmAdesi|UNmAdesi|DLLUFORM'
status=0

# check FOLDER ALLOWED_ROOTS [ALLOWED_HEADERS] [FORBIDDEN]: ALLOWED_ROOTS and FORBIDDEN are
# regular expressions over the root and the whole include; ALLOWED_HEADERS lists single headers
# of another root that the folder may use.
check() {
  local folder=$1 allowed=$2 headers=${3:-} forbidden=${4:-}
  local file line text inc root
  while IFS=: read -r file line text; do
    [[ $text =~ include[[:space:]]*([<\"][^>\"]*[>\"]) ]] || continue
    inc=${BASH_REMATCH[1]}
    root=${inc:1}
    root=${root%%/*}
    local bad=
    if [[ $inc == \<*/* && $root =~ ^($roots)$ && ! $root =~ ^($allowed)$ ]]; then
      [[ " $headers " == *" ${inc:1:${#inc}-2} "* ]] || bad="crosses the layering"
    elif [[ $inc == \"*..* ]]; then
      bad="leaves its folder"
    elif [[ -n $forbidden && $inc =~ $forbidden ]]; then
      bad="is not allowed here"
    fi
    if [[ -n $bad ]]; then
      echo "$file:$line: $inc $bad ($folder may use: ${allowed//|/, }${headers:+, $headers})"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.cpp' --include='*.h' "$folder")
}

check platform/rtl 'rtl'
check platform/data 'rtl|data'
check platform/ui 'rtl|data|ui'
check platform/report 'rtl|data|ui|report'
check suite 'rtl|data|ui|report|suite'
for unit in ZUvOzuri DNmAdesi UNmAdesi DLLUFORM; do
  check "$unit" "rtl|data|ui|report|suite|$module"
done
check host 'rtl|data|ui|report|suite' 'ZUvOzuri/ZUvOzuriExports.h'
check server 'server' '' '^<Q|^<Qt'

if ((status == 0)); then echo "layering: no include crosses it"; fi
exit $status
