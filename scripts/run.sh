#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs every package, builds, creates the demo
# database (once), starts the application server on it and opens the task host with the module.
# The server stops when the host closes.
#   bash scripts/run.sh                   (as root, or as a user with sudo)
# Settings (environment):
#   ZUV_DEMO_PASSWORD   password of the demo users; without it one is made on the first run and
#                       kept in $data/demo-password (readable only by you)
#   ZUV_DATA_DIR        where the demo database lives (~/.local/share/zuvozuri)
#   ZUV_SKIP_LOGIN=1    open the module at once instead of showing the filled-in login first
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup-debian.sh

build=${ZUV_BUILD:-$root/build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target dazarova-server task-host ZUvOzuri

data=${ZUV_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/zuvozuri}
mkdir -p "$data"
chmod 700 "$data"
db="$data/demo.db"

# No built-in password: the demo users get the one from the setting, or one made here once.
if [ -z "${ZUV_DEMO_PASSWORD:-}" ]; then
  if [ ! -s "$data/demo-password" ]; then
    (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$data/demo-password")
  fi
  ZUV_DEMO_PASSWORD=$(cat "$data/demo-password")
fi
export ZUV_DEMO_PASSWORD

if [ ! -f "$db" ]; then
  echo "Creando la base de datos de demostración en $db"
  "$build/bin/dazarova-server" --db "main=sqlite:$db" --init-demo --no-serve
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No hay pantalla (DISPLAY). Para una captura sin pantalla: bash scripts/screenshot.sh" >&2
  exit 1
fi

server_pid=""
host_pid=""
stop() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop EXIT
trap 'exit 130' INT TERM

# Server and host share this machine: a Unix socket in the private data folder, no TCP port.
fifo="$data/server.out"
socket="$data/server.sock"
rm -f "$fifo"
mkfifo -m 600 "$fifo"
"$build/bin/dazarova-server" --db "main=sqlite:$db" --listen "unix:$socket" --log-level info \
  >"$fifo" 2>"$data/server.log" &
server_pid=$!
address=""
exec 3<"$fifo"
if read -r -t 30 line <&3 && [[ $line == LISTENING* ]]; then
  address=${line#LISTENING }
fi
rm -f "$fifo"
if [ -z "$address" ]; then
  echo "El servidor no arrancó; su registro:" >&2
  tail -n 20 "$data/server.log" >&2
  exit 1
fi
# Keep reading what the server prints so that it never blocks on a full pipe.
cat <&3 >/dev/null &
echo "Servidor en $address (registro: $data/server.log); usuario JPEREZ, empresa 1"

login=(--login)
[ "${ZUV_SKIP_LOGIN:-}" = 1 ] && login=()
# The password travels in the host's environment, never on its command line.
ZUV_PASSWORD="$ZUV_DEMO_PASSWORD" "$build/bin/task-host" --server "$address" --protocol tcp \
  --alias main --user JPEREZ --company 1 "${login[@]}" "$@" &
host_pid=$!
status=0
wait "$host_pid" || status=$?
host_pid=""
exit $status
