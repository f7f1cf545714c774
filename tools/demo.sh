#!/usr/bin/env bash
# The agent's demo, in about a minute: `monitor` runs against a simulated PC
# whose clock goes 30 times faster than real time. A child, Ana, logs on with
# a daily limit of 20 minutes; she is counted, warned at 15, 5 and 1 minutes
# left, and disconnected at the limit; logging on again is refused at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin

work=$(mktemp -d /tmp/parental-demo-XXXXXX)
export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
mkdir -p "$PARENTAL_DATA_DIR"
log=$PARENTAL_DATA_DIR/monitor.log
db=$PARENTAL_DATA_DIR/parental_control.db
monitor_pid=
trap '[ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null; true' EXIT

step() { printf '\n== %s\n' "$*"; }
# Waits until the PC has recorded `count` actions of `kind`.
wait_for_actions() {
  local kind=$1 count=$2
  for _ in $(seq 600); do
    [ "$("$bin/simctl" actions --kind "$kind" | wc -l)" -ge "$count" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for $kind" >&2
  return 1
}

step "A simulated PC at Monday 2026-03-02 15:00, its clock 30 times faster than real time"
"$bin/simctl" init --start "2026-03-02 15:00:00" --rate 30
"$bin/simctl" add-account ana --full-name "Ana Silva"
"$bin/simctl" add-account pai --full-name "Pedro Silva"
"$bin/simctl" accounts

step "monitor starts and registers the PC's accounts"
"$bin/monitor" >"$log" 2>&1 &
monitor_pid=$!
for _ in $(seq 100); do grep -q "Novo dia detetado" "$log" 2>/dev/null && break; sleep 0.1; done

step "The parents make Ana a monitored account with 20 minutes for Mondays"
sqlite3 -cmd ".timeout 5000" "$db" \
  "UPDATE users SET is_monitored = 1, dns_filtering = 0, limit_0 = 20 WHERE username = 'ana'"
sqlite3 "$db" "SELECT username, full_name, is_monitored, limit_0 FROM users ORDER BY id"

step "Ana logs on"
"$bin/simctl" logon ana
wait_for_actions disconnect_session 1

step "Ana logs on again after the limit"
"$bin/simctl" logon ana
wait_for_actions disconnect_session 2
sleep 0.5
kill "$monitor_pid"
wait "$monitor_pid" 2>/dev/null || true
monitor_pid=

step "The engine's log (the schema check's two lines of every cycle left out)"
grep -v -e '^Tabelas SQL verificadas' -e '^Migrações da BD verificadas' "$log"
step "What the PC saw, in simulated time (the per-cycle power request left out)"
"$bin/simctl" actions | grep -v '"kind":"set_thread_execution_state"'
step "Minutes counted today"
sqlite3 "$db" "SELECT u.username, d.usage_date, d.used_minutes FROM daily_usage d JOIN users u ON u.id = d.user_id"
echo
echo "(files kept in $work)"
