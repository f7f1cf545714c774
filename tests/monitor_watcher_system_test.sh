#!/usr/bin/env bash
# Runs the real `monitor` on a simulated PC whose clock runs at a tenth of
# real speed: a blocked child who logs on through `simctl logon`, logs on
# again to her disconnected session, and is reconnected through `simctl
# reconnect` is disconnected each time within a simulated second, the
# session watcher waking the engine's cycle, where its 10-second wait alone
# would take up to 10 simulated seconds (100 real ones); and so is she after
# a start early at boot, once the watcher's registration succeeded. The slow
# clock gives the woken cycle ten real seconds, so a loaded machine with the
# sanitizers on does not fail the test, while a cycle that merely waited out
# its time could never pass it.
set -euo pipefail
# shellcheck source=tests/monitor_offline.sh
source "$(dirname "$0")/monitor_offline.sh"

wait_for_line() {
  for _ in $(seq 300); do grep -qF -- "$1" "$log" && return 0; sleep 0.05; done
  fail "no log line: $1"
}
disconnections() { "$simctl" actions --kind disconnect_session | wc -l; }
now() { "$simctl" clock | awk '$1 == "epoch" { print $2 }'; }
# Runs the simctl command "$@" and checks that the engine disconnects the
# session within a second of it, by the simulated clock; prints the delay.
disconnected_within_a_second() {
  local before at delay
  before=$(disconnections)
  at=$(now)
  "$simctl" "$@" >/dev/null
  for _ in $(seq 300); do [ "$(disconnections)" -gt "$before" ] && break; sleep 0.05; done
  [ "$(disconnections)" -gt "$before" ] || fail "$* was not followed by a disconnection"
  delay=$("$simctl" actions --kind disconnect_session | tail -n 1 |
    python3 -c "import json, sys; print(json.load(sys.stdin)['time'] - $at)")
  awk -v d="$delay" 'BEGIN { exit !(d >= 0 && d < 1) }' ||
    fail "$*: disconnected $delay s after, not within a second"
  echo "$*: disconnected after $delay s"
}

"$simctl" init --start "2026-03-02 09:00:00" --rate 0.1
"$simctl" add-account ana
start_monitor
wait_for_line "Vigilante de sessões ativo — reage a logins/desbloqueios quase de imediato."
wait_for_line "Sincronização de contas Windows concluída."
[ "$(sql "SELECT COUNT(*) FROM users WHERE username = 'ana'")" = 1 ] || fail "ana not registered"
sql "UPDATE users SET is_monitored = 1, is_blocked_now = 1, dns_filtering = 0 WHERE username = 'ana'"

disconnected_within_a_second logon ana
session=$("$simctl" sessions | awk '$4 == "ana" { print $1 }')
[ "$("$simctl" sessions | awk -v s="$session" '$1 == s { print $3 }')" = Disconnected ] ||
  fail "ana's session is not disconnected"
disconnected_within_a_second logon ana
disconnected_within_a_second reconnect "$session"
# A lock and an unlock of the disconnected session disconnect nothing more.
"$simctl" lock "$session"
"$simctl" unlock "$session"
[ "$(disconnections)" = 3 ] || fail "more disconnections than logons"
stop_monitor
[ "$(grep -c "^Aviso: " "$log")" = 0 ] || fail "warnings logged"

# A start early at boot: the watcher waits for the session services, then
# registers, and after two refusals succeeds at its third attempt.
log=$work/monitor_at_boot.log
"$simctl" session-services starting
start_monitor
wait_for_line "Sincronização de contas Windows concluída."
! grep -q "sessão\|sessões" "$log" || fail "the watcher did not wait for the session services"
"$simctl" fail register_session_notification 2
"$simctl" session-services ready
wait_for_line "Notificações de sessão registadas à 3.ª tentativa — vigilante de sessões ativo, \
reage a logins/desbloqueios quase de imediato."
[ "$(grep -c "^Aviso: não foi possível registar notificações de sessão" "$log")" = 1 ] ||
  fail "the failed registration is not logged once"
disconnected_within_a_second logon ana
stop_monitor
echo "PASS"
