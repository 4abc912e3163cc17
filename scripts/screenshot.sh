#!/usr/bin/env bash
# Screenshots of the main job under a virtual display (Xvfb), for checking the windows without a
# screen: the login, then the module's window.
#   bash scripts/screenshot.sh [folder]      (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
wait_seconds=${ZUV_SCREENSHOT_WAIT:-8}

shot() {
  local name=$1 skip=$2
  # run.sh builds first; the shot waits for the window after that.
  ZUV_SKIP_LOGIN=$skip xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    bash scripts/run.sh & job=$!
    for _ in $(seq 1 600); do
      xwininfo -root -tree 2>/dev/null | grep -q "GESTION ADMON" && break
      kill -0 $job 2>/dev/null || exit 1
      sleep 1
    done
    sleep '"$wait_seconds"'
    import -window root "'"$out/$name"'"
    kill $job; wait $job || true'
  echo "$out/$name"
}

bash scripts/setup-debian.sh
shot login.png 0
shot form.png 1
