#!/usr/bin/env bash
# Resident memory of the real `monitor` with blocked domains: four children
# logged on, each count of DOMAINS (1,000 and 1,000,000 unless given, as one
# word: "1000 1000000") shared out among them, in a fresh monitor process per
# count. The simulated PC's clock is stepped by monitor's own waits, so the
# cycles follow each other without a wait and are counted by the clock. The
# cloud endpoints point at a closed local port, so every sync fails at once
# and the figure is the engine's. Prints, after CYCLES cycles (60 unless
# given), VmRSS and VmHWM as "figure" lines, with the goal beside the
# 1,000,000-domain resident size.
#
#   tools/bench/monitor_memory.sh BIN_DIR [DOMAINS] [CYCLES]
set -euo pipefail
bin=$(cd "${1:?usage: $0 BIN_DIR [DOMAINS] [CYCLES]}" && pwd)
counts=${2:-1000 1000000}
cycles=${3:-60}
goal_rss_mb=56

work=$(mktemp -d /tmp/parental-memory-XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
for name in FUNCTIONS AUTH SECURE_TOKEN FIRESTORE; do export "PARENTAL_${name}_ENDPOINT=https://127.0.0.1:9"; done
unset PARENTAL_CA_FILE

epoch() { "$bin/simctl" clock | sed -n 's/^epoch //p'; }
# Waits until monitor has run N more cycles of 10 s since the clock read ORIGIN.
wait_for_cycles() {
  local target
  target=$(awk -v o="$2" -v n="$1" 'BEGIN { printf "%.0f", o + n * 10 }')
  for _ in $(seq 3000); do
    kill -0 "$pid" 2>/dev/null || { echo "monitor ended:" >&2; tail -n 5 "$log" >&2; exit 1; }
    awk -v now="$(epoch)" -v t="$target" 'BEGIN { exit !(now >= t) }' && return 0
    sleep 0.05
  done
  echo "monitor did not reach $1 cycles" >&2
  exit 1
}

measure() {
  local domains=$1 run=$work/$1
  export PARENTAL_DATA_DIR=$run/data PARENTAL_SIM_DIR=$run/pc
  mkdir -p "$PARENTAL_DATA_DIR"
  log=$run/monitor.log
  local db=$PARENTAL_DATA_DIR/parental_control.db
  "$bin/simctl" init --start "2026-03-02 09:00:00" --rate 0 >/dev/null
  "$bin/simctl" logon ana >/dev/null
  for child in bia caio duda; do "$bin/simctl" logon "$child" --remote >/dev/null; done

  # A first run makes the database and registers the children.
  "$bin/monitor" >"$log" 2>&1 &
  pid=$!
  wait_for_cycles 3 "$(epoch)"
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
  wait_for_cycles "$cycles" "$(epoch)"
  local status rss hwm
  status=$(cat "/proc/$pid/status")
  rss=$(awk '/^VmRSS:/ {print $2}' <<<"$status")
  hwm=$(awk '/^VmHWM:/ {print $2}' <<<"$status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  if ! grep -q "Conta monitorizada: ana" "$log"; then
    echo "warning: no minute was counted; the children may not have been evaluated" >&2
  fi
  local goal=
  [ "$domains" = 1000000 ] && goal="goal: at most $goal_rss_mb MB"
  printf 'figure monitor_rss_%s_domains_MB %.1f MB %s\n' "$domains" "$(echo "$rss / 1024" | bc -l)" "$goal"
  printf 'figure monitor_peak_%s_domains_MB %.1f MB\n' "$domains" "$(echo "$hwm / 1024" | bc -l)"
}

echo "monitor after $cycles cycles, four children logged on"
for domains in $counts; do measure "$domains"; done
