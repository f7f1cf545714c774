#!/usr/bin/env bash
# A cloud that stalls never delays enforcement, with the real `monitor` on a
# simulated PC and the local cloud: while the panel's poll trickles its answer
# one byte every 5 s and every upload is held unanswered, a child at her limit
# who logs on is disconnected within 2 simulated seconds, before the stalled
# pass has ended, and a counting child is locked after one minute of the
# clock with exactly one minute counted. Once the cloud answers again, the
# next passes upload what the stalled ones left.
# Usage: monitor_cloud_stall_test.sh MONITOR SIMCTL CLOUD_GATEWAY CLOUDCTL
# with LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY set to monitor's own.
set -euo pipefail
# shellcheck source=tests/monitor_on_local_cloud.sh
source "$(dirname "$0")/monitor_on_local_cloud.sh"

start_local_cloud
make_pc 10 >/dev/null
db=$PARENTAL_DATA_DIR/parental_control.db
"$simctl" add-account ana
"$simctl" add-account bia
start_monitor
watch_account bia
bia=$account
watch_account ana
query() { sqlite3 -cmd ".timeout 5000" "$db" "$1"; }
now() { "$simctl" clock | awk '$1 == "epoch" { print $2 }'; }
# Simulated seconds from $1 to the last disconnection of session $2, or
# nothing while it has none.
disconnected_after() {
  "$simctl" actions --kind disconnect_session |
    jq -rs --arg s "$2" --argjson at "$1" '[.[] | select(.args[0] == $s)] | last // empty
                                          | .time - $at'
}

# The panel: both children monitored, with one minute on Mondays; bia has
# spent hers.
for doc in "$bia" "$account"; do
  "$cloudctl" patch-doc "$doc" \
    '{"cloud_override": true, "is_monitored": 1, "limit_0": 1, "dns_filtering": 0}' >/dev/null
done
rules() {
  query "SELECT group_concat(username || ' ' || limit_0, ', ') FROM
         (SELECT username, limit_0 FROM users WHERE is_monitored = 1 ORDER BY username)"
}
rules_applied() { [ "$(rules)" = "ana 1, bia 1" ]; }
eventually rules_applied || fail "the panel's rules did not reach the PC: $(rules)"
acknowledged() { [ "$("$cloudctl" get-doc "$1" | jq -c .cloud_override)" = false ]; }
eventually acknowledged "$bia" || fail "bia's change was not acknowledged"
eventually acknowledged "$account" || fail "ana's change was not acknowledged"
query "INSERT OR REPLACE INTO daily_usage (user_id, usage_date, used_minutes)
       SELECT id, '2026-03-02', 1 FROM users WHERE username = 'bia'"

# The stall: polls trickle, uploads get no answer.
"$cloudctl" fail query --trickle 1 --every-ms 5000 --count 1000 >/dev/null
"$cloudctl" fail patch --hold --count 1000 >/dev/null
"$cloudctl" clear-requests >/dev/null
stalled() { "$cloudctl" requests | jq -se 'any(.[]; .status == null)' >/dev/null; }
eventually stalled || fail "no call of a pass stalled"

# bia logs on during the stall. A slow clock gives the woken cycle 8 real
# seconds; a cycle that waited for the pass would wait 15 real seconds at
# least, the HTTPS client's limit for an answer that never starts.
"$simctl" clock rate 0.25 >/dev/null
at=$(now)
session=$("$simctl" logon bia)
for _ in $(seq 300); do [ -n "$(disconnected_after "$at" "$session")" ] && break; sleep 0.1; done
delay=$(disconnected_after "$at" "$session")
[ -n "$delay" ] || fail "bia was not disconnected"
awk -v d="$delay" 'BEGIN { exit !(d >= 0 && d < 2) }' || fail "bia was disconnected after $delay s"
# In the log, her lock comes before the stalled pass's first failure.
awk 'BEGIN { status = 1 }
     /ESGOTADO PARA .bia.! A desconectar/ { status = 0; exit }
     /^\[CloudSync\] (Erro crítico|Não deu para consultar)/ { exit }
     END { exit status }' "$work/monitor.log" || fail "bia's lock waited for the stalled pass"
echo "bia disconnected $delay s after her logon"

# ana counts her minute during the stall. The wake-ups that follow a logon
# (18 s of them) count nothing; then six 10-second cycles count her minute
# and lock her. A cycle that waited for the passes would take 15 real
# seconds more at least, 45 simulated ones at this rate.
"$simctl" clock rate 3 >/dev/null
at=$(now)
session=$("$simctl" logon ana)
for _ in $(seq 120); do [ -n "$(disconnected_after "$at" "$session")" ] && break; sleep 0.5; done
delay=$(disconnected_after "$at" "$session")
[ -n "$delay" ] || fail "ana was not locked at her limit"
awk -v d="$delay" 'BEGIN { exit !(d >= 78 && d < 90) }' ||
  fail "ana was locked $delay s after her logon, not after her minute"
[ "$(query "SELECT used_minutes FROM daily_usage JOIN users ON users.id = user_id
            WHERE username = 'ana' AND usage_date = '2026-03-02'")" = 1 ] ||
  fail "ana's minutes are not exact"
grep -q "LIMITE ATINGIDO PARA 'ana'! A bloquear..." "$work/monitor.log" ||
  fail "ana was not locked for her limit"
echo "ana locked $delay s after her logon"

# The cloud answers again: what the stalled passes left reaches it.
"$cloudctl" clear-failures >/dev/null
"$cloudctl" release >/dev/null
uploaded() { field_is is_time_up true && field_is used_minutes 1; }
for _ in $(seq 900); do uploaded && break; sleep 0.1; done
uploaded || fail "ana's minute did not reach the cloud: $(doc | jq -c '{used_minutes, is_time_up}')"
echo PASS
