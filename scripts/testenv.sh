#!/usr/bin/env bash
# Throwaway database servers and a project-local ODBC configuration for the tests.
# Source this file, then call testenv_start DIR; testenv_stop stops what was started.
# Nothing is written outside DIR.

testenv_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

testenv_start_postgres() {
  local dir=$1/pg port
  port=$(testenv_free_port)
  mkdir -p "$dir" && chown postgres "$dir"
  local bin=/usr/lib/postgresql/15/bin
  [ -x $bin/initdb ] || { echo "testenv: PostgreSQL 15 is not installed" >&2; return 1; }
  runuser -u postgres -- $bin/initdb -D "$dir/data" -U postgres --auth-local=trust \
    --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2; return 1; }
  runuser -u postgres -- $bin/pg_ctl -D "$dir/data" -w -l "$dir/server.log" \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=300" \
    start >/dev/null || { cat "$dir/server.log" >&2; return 1; }
  runuser -u postgres -- psql -q -h "$dir" -p "$port" -U postgres -d postgres \
    -c "CREATE ROLE ztest LOGIN PASSWORD '$ZTSQL_TEST_PASSWORD'" \
    -c "CREATE DATABASE ztest OWNER ztest" >/dev/null || return 1
  ZTSQL_TEST_PG_PORT=$port
  ZTSQL_TEST_PG_DIR=$dir
}

testenv_start_mariadb() {
  local dir=$1/maria port
  port=$(testenv_free_port)
  # Temporary tables in a folder of its own: /tmp is shared with every other process here.
  mkdir -p "$dir/tmp" && chown mysql "$dir" "$dir/tmp"
  command -v mariadbd >/dev/null || { echo "testenv: MariaDB is not installed" >&2; return 1; }
  runuser -u mysql -- mariadb-install-db --no-defaults --datadir="$dir/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2; return 1; }
  runuser -u mysql -- mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-log-bin --max-connections=300 \
    --tmpdir="$dir/tmp" --pid-file="$dir/mariadb.pid" >"$dir/server.log" 2>&1 &
  ZTSQL_TEST_MARIA_PID=$!
  local i
  for i in $(seq 1 100); do
    mariadb-admin --socket="$dir/sock" -uroot ping >/dev/null 2>&1 && break
    kill -0 $ZTSQL_TEST_MARIA_PID 2>/dev/null || { cat "$dir/server.log" >&2; return 1; }
    sleep 0.1
  done
  mariadb --socket="$dir/sock" -uroot -e "
    CREATE DATABASE ztest;
    CREATE USER 'ztest'@'127.0.0.1' IDENTIFIED BY '$ZTSQL_TEST_PASSWORD';
    CREATE USER 'ztest'@'localhost' IDENTIFIED BY '$ZTSQL_TEST_PASSWORD';
    GRANT ALL ON ztest.* TO 'ztest'@'127.0.0.1';
    GRANT ALL ON ztest.* TO 'ztest'@'localhost';" || return 1
  ZTSQL_TEST_MARIA_PORT=$port
  ZTSQL_TEST_MARIA_DIR=$dir
}

# Writes DIR/odbc/odbcinst.ini and DIR/odbc/odbc.ini for one build; FAULTDRV is the path of the
# fault-injection driver of that build (may not exist yet).
# The directory of the packaged ODBC drivers: this machine's multiarch library directory.
testenv_driver_dir() {
  local arch dir
  arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch 2>/dev/null)
  for dir in ${arch:+/usr/lib/$arch/odbc} /usr/lib64/odbc /usr/lib/odbc; do
    if [ -e "$dir/libsqlite3odbc.so" ]; then
      echo "$dir"
      return 0
    fi
  done
  echo "no directory holds the SQLite3 ODBC driver (libsqlite3odbc.so)" >&2
  return 1
}

testenv_write_odbc() {
  local dir=$1 faultdrv=$2 odbc=$1/odbc lib
  lib=$(testenv_driver_dir) || return 1
  mkdir -p "$odbc"
  cat >"$odbc/odbcinst.ini" <<INI
[SQLite3]
Driver = $lib/libsqlite3odbc.so

[PostgreSQL]
Driver = $lib/psqlodbca.so

[MariaDB]
Driver = $lib/libmaodbc.so

[ZtFault]
Driver = $faultdrv
INI
  cat >"$odbc/odbc.ini" <<INI
[zt_sqlite]
Driver = SQLite3
Database = $dir/sqlite.db
Timeout = 5000

[zt_sqlite_stream]
Driver = SQLite3
Database = $dir/sqlite_stream.db
Timeout = 5000
StepAPI = 1

[zt_pg]
Driver = PostgreSQL
Servername = 127.0.0.1
Port = ${ZTSQL_TEST_PG_PORT:-0}
Database = ztest

[zt_maria]
Driver = MariaDB
Server = 127.0.0.1
Port = ${ZTSQL_TEST_MARIA_PORT:-0}
Database = ztest
INI
  # Data sources of the fault-injection driver, kept beside the driver.
  local extra=$ZTSQL_SOURCE_DIR/tests/support/faultdrv/dsns.ini
  if [ -f "$extra" ]; then
    echo >>"$odbc/odbc.ini"
    sed -e "s|@DIR@|$dir|g" "$extra" >>"$odbc/odbc.ini"
  fi
  export ODBCSYSINI=$odbc ODBCINI=$odbc/odbc.ini
}

# Writes the environment the test programs read into DIR/env.sh.
testenv_write_env() {
  local dir=$1
  cat >"$dir/env.sh" <<ENV
export ODBCSYSINI=$dir/odbc ODBCINI=$dir/odbc/odbc.ini
export ZTSQL_TEST_DIR=$dir
export ZTSQL_TEST_SQLITE_DSN=zt_sqlite ZTSQL_TEST_SQLITE_STREAM_DSN=zt_sqlite_stream
export ZTSQL_TEST_PG_DSN=zt_pg ZTSQL_TEST_MARIA_DSN=zt_maria
export ZTSQL_TEST_USER=ztest ZTSQL_TEST_PASSWORD=$ZTSQL_TEST_PASSWORD
export ZTSQL_TEST_PG_PORT=${ZTSQL_TEST_PG_PORT:-} ZTSQL_TEST_MARIA_PORT=${ZTSQL_TEST_MARIA_PORT:-}
ENV
}

testenv_start() {
  local dir=$1
  ZTSQL_TEST_PASSWORD=${ZTSQL_TEST_PASSWORD:-zt$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')}
  testenv_start_postgres "$dir" || { echo "testenv: PostgreSQL did not start" >&2; return 1; }
  testenv_start_mariadb "$dir" || { echo "testenv: MariaDB did not start" >&2; return 1; }
}

testenv_stop() {
  if [ -n "${ZTSQL_TEST_PG_DIR:-}" ] && [ -f "$ZTSQL_TEST_PG_DIR/data/postmaster.pid" ]; then
    runuser -u postgres -- /usr/lib/postgresql/15/bin/pg_ctl -D "$ZTSQL_TEST_PG_DIR/data" \
      -m immediate stop >/dev/null 2>&1 || true
  fi
  # The server shuts down cleanly over its socket; the pid (of runuser, when the server was
  # started by another shell) is the fallback.
  if [ -n "${ZTSQL_TEST_MARIA_DIR:-}" ] && [ -S "$ZTSQL_TEST_MARIA_DIR/sock" ]; then
    mariadb-admin --socket="$ZTSQL_TEST_MARIA_DIR/sock" -uroot shutdown >/dev/null 2>&1 || true
  fi
  if [ -n "${ZTSQL_TEST_MARIA_PID:-}" ]; then
    kill "$ZTSQL_TEST_MARIA_PID" 2>/dev/null && wait "$ZTSQL_TEST_MARIA_PID" 2>/dev/null || true
  fi
  ZTSQL_TEST_PG_DIR= ZTSQL_TEST_MARIA_PID= ZTSQL_TEST_MARIA_DIR=
}
