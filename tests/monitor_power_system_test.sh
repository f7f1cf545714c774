#!/usr/bin/env bash
# The panel's shutdown request, with the real `monitor` on a simulated PC
# whose clock its own waits step, and the local cloud: with nobody signed in
# the PC goes off at once; started again as the scheduled task would start
# it, the cleared request is not carried out twice; with a child signed in
# the shutdown is announced in Portuguese and comes 60 simulated seconds
# later, ending her session; a shutdown tool that hangs is ended at its
# limit, logged, and not retried.
# Usage: monitor_power_system_test.sh MONITOR SIMCTL CLOUD_GATEWAY CLOUDCTL
# with LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY set to monitor's own.
set -euo pipefail
# shellcheck source=tests/monitor_on_local_cloud.sh
source "$(dirname "$0")/monitor_on_local_cloud.sh"

start_local_cloud
make_pc 0
db=$PARENTAL_DATA_DIR/parental_control.db
"$simctl" add-account ana
start_monitor
watch_account ana

power_state() { "$simctl" power | awk '$1 == "state" {print $2}'; }
is_off() { [ "$(power_state)" = off ]; }
# The argument vectors of the power tools started so far, one JSON line each.
power_tools() { "$simctl" actions --kind run_tool | jq -c 'select(.args[0] == "shutdown") | .args'; }
stored_request() { sqlite3 -cmd ".timeout 5000" "$db" \
  "SELECT power_command FROM users WHERE username = 'ana'"; }
request_shutdown() {
  "$cloudctl" patch-doc "$account" \
    "{\"cloud_override\": true, \"is_monitored\": 1, \"limit_0\": 120, \"dns_filtering\": 0,
      \"power_command\": \"$1\"}" >/dev/null
}
restart_monitor() {
  kill "$monitor_pid" && wait "$monitor_pid" 2>/dev/null || true
  cat "$work/monitor.log" >>"$work/earlier.log"
  start_monitor
}

# Nobody signed in: at once.
request_shutdown " Shutdown "
eventually is_off || fail "the PC did not go off"
[ "$(power_tools)" = '["shutdown","/s","/t","0"]' ] || fail "tools: $(power_tools)"
grep -qE "^\[[0-9:]{8}\] A executar comando de energia 'shutdown' pedido na conta 'ana'\.\.\.$" \
  "$work/monitor.log" || fail "no line for the request"
[ -z "$(stored_request)" ] || fail "the request was not cleared: $(stored_request)"
eventually field_is power_command '""' || fail "the panel's request was not acknowledged"

# The PC is started again, and monitor with it.
"$simctl" power on
restart_monitor
three_cycles_later=$(( $("$simctl" clock | awk '$1 == "epoch" {print int($2)}') + 30 ))
passed() { [ "$("$simctl" clock | awk '$1 == "epoch" {print int($2)}')" -ge "$three_cycles_later" ]; }
eventually passed || fail "monitor did not run again"
[ "$(power_tools | wc -l)" = 1 ] || fail "the cleared request was carried out again"

# A shutdown tool that hangs: ended at its limit, logged, and not retried.
"$simctl" fail tool_hang:shutdown
request_shutdown shutdown
hang_line="Aviso: a ferramenta 'shutdown' não terminou em 30 s e foi terminada."
warned() { grep -qF "$hang_line" "$work/monitor.log"; }
eventually warned || fail "no line for the hung shutdown"
grep -qF "Aviso: o comando de energia 'shutdown' falhou (código 1460)." "$work/monitor.log" ||
  fail "no line for the failed request"
[ "$("$simctl" actions --kind end_tool | jq -c .args)" = '["shutdown"]' ] ||
  fail "the hung tool was not ended: $("$simctl" actions --kind end_tool)"
[ "$(power_state)" = on ] || fail "a hung shutdown turned the PC off"
[ -z "$(stored_request)" ] || fail "the failed request was not cleared: $(stored_request)"
eventually field_is power_command '""' || fail "the failed request was not acknowledged"
[ "$(power_tools | wc -l)" = 2 ] || fail "the failed request was retried: $(power_tools)"

# A child signed in: announced, and 60 simulated seconds later.
"$simctl" logon ana >/dev/null
request_shutdown shutdown
eventually is_off || fail "the PC did not go off after the announced minute"
expected='["shutdown","/s","/t","60","/c","O computador vai encerrar num minuto a pedido dos teus pais."]'
[ "$(power_tools | tail -n 1)" = "$expected" ] || fail "tools: $(power_tools)"
asked=$("$simctl" actions --kind run_tool | jq 'select(.args[0] == "shutdown") | .time' | tail -n 1)
off=$("$simctl" show | jq .off_since)
awk -v a="$asked" -v b="$off" 'BEGIN { exit !(b - a == 60) }' ||
  fail "asked at $asked, off at $off: not 60 seconds later"
[ "$("$simctl" sessions)" = "" ] || fail "sessions left: $("$simctl" sessions)"
[ "$("$simctl" power | awk '$1 == "boots" {print $2}')" = 2 ] || fail "the PC restarted"
echo PASS
