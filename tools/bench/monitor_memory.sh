#!/usr/bin/env bash
# Resident memory of the real `monitor` with many blocked domains: four
# children logged on, DOMAINS blocked domains shared out among them
# (1,000,000 unless given), on a simulated PC whose clock stands still, so
# the cycles follow each other without a wait. The cloud endpoints point at a
# closed local port, so every sync fails at once and the figure is the
# engine's.
# Prints VmRSS and VmHWM after CYCLES cycles (60 unless given).
#
#   tools/bench/monitor_memory.sh BIN_DIR [DOMAINS] [CYCLES]
set -euo pipefail
bin=$(cd "${1:?usage: $0 BIN_DIR [DOMAINS] [CYCLES]}" && pwd)
domains=${2:-1000000}
cycles=${3:-60}

work=$(mktemp -d /tmp/parental-memory-XXXXXX)
export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
for name in FUNCTIONS AUTH SECURE_TOKEN FIRESTORE; do export "PARENTAL_${name}_ENDPOINT=https://127.0.0.1:9"; done
mkdir -p "$PARENTAL_DATA_DIR"
log=$work/monitor.log
db=$PARENTAL_DATA_DIR/parental_control.db
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cycles_done() { grep -c '^Migrações da BD verificadas\.$' "$log" 2>/dev/null || true; }
wait_for_cycles() {
  for _ in $(seq 1200); do
    [ "$(cycles_done)" -ge "$1" ] && return 0
    sleep 0.05
  done
  echo "monitor did not reach $1 cycles" >&2
  exit 1
}

"$bin/simctl" init --start "2026-03-02 09:00:00" --rate 0 >/dev/null
"$bin/simctl" logon ana >/dev/null
for child in bia caio duda; do "$bin/simctl" logon "$child" --remote >/dev/null; done

# A first run makes the database and registers the children.
"$bin/monitor" >"$log" 2>&1 &
pid=$!
wait_for_cycles 3
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

sqlite3 -cmd ".timeout 5000" "$db" <<SQL >/dev/null
UPDATE users SET is_monitored = 1, dns_filtering = 0, limit_0 = 100000, limit_1 = 100000,
  limit_2 = 100000, limit_3 = 100000, limit_4 = 100000, limit_5 = 100000, limit_6 = 100000
  WHERE username IN ('ana', 'bia', 'caio', 'duda');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $domains)
INSERT INTO blocked_sites (user_id, domain)
  SELECT (SELECT id FROM users WHERE username = CASE i % 4 WHEN 0 THEN 'ana' WHEN 1 THEN 'bia'
            WHEN 2 THEN 'caio' ELSE 'duda' END),
         'site' || i || '.blocked-example.com'
  FROM n;
SQL

"$bin/monitor" >"$log" 2>&1 &
pid=$!
wait_for_cycles "$cycles"
status=$(cat "/proc/$pid/status")
rss=$(awk '/^VmRSS:/ {print $2}' <<<"$status")
hwm=$(awk '/^VmHWM:/ {print $2}' <<<"$status")
if ! grep -q "Conta monitorizada: ana" "$log"; then
  echo "warning: no minute was counted; the children may not have been evaluated" >&2
fi
printf 'domains=%s cycles=%s VmRSS=%.1f MB VmHWM=%.1f MB\n' "$domains" "$(cycles_done)" \
  "$(echo "$rss / 1024" | bc -l)" "$(echo "$hwm / 1024" | bc -l)"
