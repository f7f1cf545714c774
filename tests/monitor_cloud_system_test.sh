#!/usr/bin/env bash
# Both roads between the parents' panel and the PC, with the real `monitor`
# on a simulated PC and the local cloud: a site that the panel blocks reaches
# the account's blocked sites and the panel's flag goes back to false; a
# daily limit spent on the PC reaches the cloud as is_time_up.
# Usage: monitor_cloud_system_test.sh MONITOR SIMCTL CLOUD_GATEWAY CLOUDCTL
# with LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY set to monitor's own.
set -euo pipefail
# shellcheck source=tests/monitor_on_local_cloud.sh
source "$(dirname "$0")/monitor_on_local_cloud.sh"

start_local_cloud
make_pc 10
db=$PARENTAL_DATA_DIR/parental_control.db
"$simctl" add-account ana --full-name "Ana Silva"
start_monitor

watch_account ana
[ "$("$cloudctl" get-doc "pcs/$pc" | jq -r .monitor_version)" = "2026-11-12.1" ] ||
  fail "no PC document"

# The panel's road: a blocked site and a one-minute limit for Mondays.
"$cloudctl" patch-doc "$account" \
  '{"cloud_override": true, "is_monitored": 1, "limit_0": 1, "dns_filtering": 0,
    "blocked_sites": ["example.com"]}' >/dev/null
sites() { sqlite3 -cmd ".timeout 5000" "$db" \
  "SELECT group_concat(domain) FROM blocked_sites JOIN users ON users.id = user_id
   WHERE username = 'ana'"; }
site_blocked() { [ "$(sites)" = example.com ]; }
eventually site_blocked || fail "the blocked site did not reach the PC"
eventually field_is cloud_override false || fail "the change was not acknowledged"
grep -qxF "[CloudSync] A receber novas regras da Cloud para a conta: ana" "$work/monitor.log" ||
  fail "no line for the applied change"

# The PC's road: Ana uses her minute.
"$simctl" logon ana >/dev/null
eventually field_is is_time_up true || fail "the spent limit did not reach the cloud"
field_is used_minutes 1 || fail "used_minutes: $(doc | jq -c .used_minutes)"
field_is daily_history '{"2026-03-02":1}' || fail "daily_history: $(doc | jq -c .daily_history)"
grep -q "LIMITE ATINGIDO PARA 'ana'" "$work/monitor.log" || fail "the engine did not lock"
! grep -q "Erro crítico no loop de sync" "$work/monitor.log" || fail "a sync failed"
echo PASS
