#!/bin/sh
# Runs the SQL parser's fuzz target from seeds: every statement of the project's corpus of
# today's SQL (tests/sqltext/data/today.sql) and of the shared real-world corpus
# ($ZTSQL_CORPUS_DIR/job, the test command sets it), each once per dialect (the first byte of
# an input picks the dialect). Usage: run_with_sql_seeds.sh SEED_DIR FUZZER [FUZZER_ARGS...]
set -eu
seeds=$1
fuzzer=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
today=$here/../sqltext/data/today.sql
shared=${ZTSQL_CORPUS_DIR:-$(cd "$here/../../.." && pwd)/shared/corpus}/job
if [ ! -f "$today" ] || [ ! -d "$shared" ]; then
  echo "seed corpus missing: $today or $shared (set ZTSQL_CORPUS_DIR)" >&2
  exit 1
fi
rm -rf "$seeds"
mkdir -p "$seeds"
write_seed() {  # name, text file
  for dialect in 0 1 2; do
    { printf "\\00$dialect"; cat "$2"; } >"$seeds/$1-$dialect"
  done
}
# Statements of today.sql are blocks separated by blank lines; comment lines are left out.
awk -v dir="$seeds" '
  /^--/ { next }
  /^$/ { if (text != "") { n++; file = dir "/today-" n ".txt"; printf "%s", text > file; close(file) } text = ""; next }
  { text = text (text == "" ? "" : "\n") $0 }
  END { if (text != "") { n++; file = dir "/today-" n ".txt"; printf "%s", text > file; close(file) } }
' "$today"
for file in "$seeds"/today-*.txt; do
  write_seed "$(basename "$file" .txt)" "$file"
  rm "$file"
done
for file in "$shared"/*.sql; do
  [ "$(basename "$file")" = schema.sql ] && continue
  write_seed "job-$(basename "$file" .sql)" "$file"
done
exec "$fuzzer" "$@" "$seeds"
