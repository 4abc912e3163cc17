#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback for the tests, in a temporary folder, run by a
# non-root user. Sourced by scripts/test.sh:
#     source scripts/start-test-postgres.sh    # exports ZUV_PG_DSN
#     ...
#     stop_test_postgres
# Also usable by hand: `source scripts/start-test-postgres.sh` in a shell, then ctest.

_zuv_pg_start() {
  local bindir=""
  for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$d/initdb" ]; then bindir=$d; break; fi
  done
  if [ -z "$bindir" ]; then
    echo "start-test-postgres: initdb not found (install postgresql)" >&2
    return 1
  fi

  # PostgreSQL refuses to run as root: the cluster belongs to the postgres user then.
  local runas=()
  if [ "$(id -u)" -eq 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
      useradd --system --home-dir /nonexistent --shell /usr/sbin/nologin postgres
    fi
    runas=(runuser -u postgres --)
  fi

  ZUV_PG_DIR=$(mktemp -d /tmp/zuv-pg.XXXXXX)
  chmod 755 "$ZUV_PG_DIR"
  if ((${#runas[@]})); then chown postgres "$ZUV_PG_DIR"; fi

  local port=55432
  while (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done

  "${runas[@]}" "$bindir/initdb" -D "$ZUV_PG_DIR/data" -U zuv -A trust -E UTF8 --no-locale \
    >"$ZUV_PG_DIR/initdb.log" 2>&1 || { cat "$ZUV_PG_DIR/initdb.log" >&2; return 1; }
  # Durability of this cluster does not matter to the tests; speed does.
  "${runas[@]}" "$bindir/pg_ctl" -D "$ZUV_PG_DIR/data" -l "$ZUV_PG_DIR/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $ZUV_PG_DIR -c fsync=off -c max_connections=300 -c full_page_writes=off" \
    start >/dev/null || { cat "$ZUV_PG_DIR/server.log" >&2; return 1; }
  # The server logs in as an owner without superuser rights, as it should in production, so that
  # a missing grant or a row-security gap shows here. It creates the restricted reader role of
  # each schema (CREATEROLE) and owns the database so that the fixture can make schemas in it;
  # making databases and ending backends serve the tests of outages only.
  "${runas[@]}" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U zuv postgres \
    -c "CREATE ROLE zuv_app LOGIN NOSUPERUSER CREATEROLE CREATEDB" \
    -c "GRANT pg_signal_backend TO zuv_app" \
    -c "CREATE DATABASE zuv_test OWNER zuv_app" >/dev/null || return 1


  ZUV_PG_BINDIR=$bindir
  ZUV_PG_RUNAS="${runas[*]}"
  export ZUV_PG_DSN="host=127.0.0.1 port=$port user=zuv_app dbname=zuv_test"
  # The cluster's superuser, for the steps an administrator runs by hand.
  export ZUV_PG_SUPERUSER_DSN="host=127.0.0.1 port=$port user=zuv dbname=zuv_test"
  echo "start-test-postgres: cluster on 127.0.0.1:$port ($ZUV_PG_DIR)"
}

stop_test_postgres() {
  if [ -n "${ZUV_PG_DIR:-}" ] && [ -d "$ZUV_PG_DIR/data" ]; then
    # shellcheck disable=SC2086
    ${ZUV_PG_RUNAS:-} "$ZUV_PG_BINDIR/pg_ctl" -D "$ZUV_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$ZUV_PG_DIR"
  fi
  unset ZUV_PG_DSN ZUV_PG_DIR
}

_zuv_pg_start || { echo "start-test-postgres: the PostgreSQL cluster did not start" >&2; return 1 2>/dev/null || exit 1; }
