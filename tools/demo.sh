#!/usr/bin/env bash
# The agent's demo: `monitor` starts against a fresh data folder that holds a
# damaged database in the legacy subfolder, moves it back, repairs it, and
# checks the schema in every 10-second cycle. Runs for about 25 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

data=$(mktemp -d /tmp/parental-demo-XXXXXX)
export PARENTAL_DATA_DIR=$data
mkdir -p "$data/data"
printf 'not a database, just some bytes left by a crash\n' > "$data/data/parental_control.db"

echo "== Data folder: $data (a damaged database waits in data/)"
echo "== Starting monitor for 25 seconds"
timeout 25 build/bin/monitor || [ $? -eq 124 ]

echo
echo "== Files in the data folder"
ls -l "$data"
echo
echo "== Tables of the new database"
sqlite3 "$data/parental_control.db" \
  "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY name"
echo
echo "== Columns of users"
sqlite3 "$data/parental_control.db" "SELECT name || ' ' || type FROM pragma_table_info('users')" | paste -sd, -
