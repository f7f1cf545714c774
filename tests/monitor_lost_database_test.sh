#!/usr/bin/env bash
# A database deleted while `monitor` runs, with the real `monitor` on a
# simulated PC and the local cloud: within the same sync pass the panel's
# rules come back, the day's and earlier days' minutes come back from the
# account document, the child is locked at her limit as if nothing had
# happened, and the cloud's history never goes back.
# Usage: monitor_lost_database_test.sh MONITOR SIMCTL CLOUD_GATEWAY CLOUDCTL
# with LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY set to monitor's own.
set -euo pipefail
# shellcheck source=tests/monitor_on_local_cloud.sh
source "$(dirname "$0")/monitor_on_local_cloud.sh"

start_local_cloud
make_pc 20
db=$PARENTAL_DATA_DIR/parental_control.db
"$simctl" add-account ana
start_monitor

watch_account ana
query() { sqlite3 -cmd ".timeout 5000" "$db" "$1"; }

# Yesterday's minutes, and the panel's rules: monitored, 5 minutes on
# Mondays, one blocked site.
query "INSERT INTO daily_usage (user_id, usage_date, used_minutes)
       SELECT id, '2026-03-01', 42 FROM users WHERE username = 'ana'"
"$cloudctl" patch-doc "$account" \
  '{"cloud_override": true, "is_monitored": 1, "limit_0": 5, "dns_filtering": 0,
    "blocked_sites": ["example.com"]}' >/dev/null
rules() {
  query "SELECT is_monitored || ' ' || limit_0 || ' ' ||
                (SELECT group_concat(domain) FROM blocked_sites WHERE user_id = users.id)
         FROM users WHERE username = 'ana'"
}
rules_are_the_panels() { [ "$(rules)" = "1 5 example.com" ]; }
eventually rules_are_the_panels || fail "the panel's rules did not reach the PC: $(rules)"

"$simctl" logon ana >/dev/null
minutes_at_least() { [ "$(doc | jq -r '.used_minutes')" -ge "$1" ]; }
eventually minutes_at_least 2 || fail "ana's minutes did not reach the cloud"
field_is 'daily_history["2026-03-01"]' 42 || fail "daily_history: $(doc | jq -c .daily_history)"

rm -f "$db" "$db-journal"
recreated="[CloudSync] Base de dados recriada: as regras e os minutos de cada conta voltam da Cloud."
eventually grep -qxF "$recreated" "$work/monitor.log" || fail "the new database went unnoticed"
# The rules are applied in the pass that noticed it: from that line on, the
# sync logs nothing but the first sights' applications up to ana's, whatever
# the cycles beside it log: 0 when so, 1 while the log has not got there, 2
# when not.
applied_in_the_same_pass() {
  awk -v line="$recreated" '
    BEGIN { found = 1 }
    $0 == line { seen = 1; next }
    !seen || !/^\[CloudSync\] / { next }
    /^\[CloudSync\] A receber novas regras da Cloud para a conta: ana$/ { found = 0; exit }
    !/^\[CloudSync\] A receber novas regras da Cloud para a conta: / { found = 2; exit }
    END { exit found }' "$work/monitor.log"
}
for _ in $(seq 300); do
  status=0
  applied_in_the_same_pass || status=$?
  [ "$status" -ne 1 ] && break
  sleep 0.1
done
[ "$status" -eq 0 ] || fail "the rules did not come back in the same pass"
rules_are_the_panels || fail "rules after the new database: $(rules)"
[ "$(query "SELECT used_minutes FROM daily_usage WHERE usage_date = '2026-03-01'")" = 42 ] ||
  fail "yesterday's minutes did not come back"
[ "$(query "SELECT used_minutes FROM daily_usage WHERE usage_date = '2026-03-02'")" -ge 2 ] ||
  fail "today's minutes did not come back"

eventually field_is is_time_up true || fail "the limit was not reached"
grep -q "LIMITE ATINGIDO PARA 'ana'" "$work/monitor.log" || fail "the engine did not lock"
field_is used_minutes 5 || fail "used_minutes: $(doc | jq -c .used_minutes)"
field_is daily_history '{"2026-03-01":42,"2026-03-02":5}' ||
  fail "daily_history: $(doc | jq -c .daily_history)"

# Every upload of ana's minutes, in order: none goes back.
sent=$("$cloudctl" requests | jq -rs --arg doc "$account" '
  [.[] | select(.document == $doc and .method == "PATCH")
   | .body.fields.used_minutes.integerValue // empty] | join(" ")')
previous=0
for minutes in $sent; do
  [ "$minutes" -ge "$previous" ] || fail "used_minutes went back: $sent"
  previous=$minutes
done
! grep -q "Erro crítico no loop de sync" "$work/monitor.log" || fail "a sync failed"
echo PASS
