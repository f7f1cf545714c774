#!/usr/bin/env bash
# Runs the real `monitor` against a simulated PC driven through `simctl`, its
# clock stepped by the engine's own waits, so the cycles follow each other at
# once and their simulated times are exact. A monitored child with 16
# minutes for the day is counted, warned at 15, 5 and 1 minutes left and
# disconnected at the limit; logging on again is refused at once, through the
# `tsdiscon` fallback when the disconnection call fails.
set -euo pipefail
# shellcheck source=tests/monitor_offline.sh
source "$(dirname "$0")/monitor_offline.sh"

# Waits until `count` actions of `kind` are recorded.
wait_for_actions() {
  for _ in $(seq 300); do
    [ "$("$simctl" actions --kind "$1" | wc -l)" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "no $2 $1 actions"
}
expect_line() { grep -qxF -- "$1" "$log" || fail "missing log line: $1"; }
expect_action() { grep -qxF -- "$1" <<<"$("$simctl" actions)" || fail "missing action: $1"; }

# A first start on a clock at real speed creates the database and registers
# the accounts; the parents then set the child's rules.
"$simctl" init --start "2026-03-02 09:00:00" --rate 1
"$simctl" add-account ana --full-name "Ana Silva"
start_monitor
for _ in $(seq 100); do grep -q "Novo dia detetado" "$log" && break; sleep 0.1; done
stop_monitor
[ "$(sql "SELECT full_name FROM users WHERE username = 'ana'")" = "Ana Silva" ] \
  || fail "account not registered"
sql "UPDATE users SET is_monitored = 1, dns_filtering = 0, limit_0 = 16 WHERE username = 'ana'"

: >"$log"
"$simctl" clock rate 0
"$simctl" clock set "2026-03-02 10:00:00"
session=$("$simctl" logon ana)
start_monitor
wait_for_actions disconnect_session 1

expect_line "[10:00:50] Conta monitorizada: ana -> 1/16 min."
expect_line "[10:10:50] Conta monitorizada: ana -> 11/16 min."
expect_line "[10:15:50] Conta monitorizada: ana -> 16/16 min."
expect_line "[10:15:50] LIMITE ATINGIDO PARA 'ana'! A bloquear..."
t0=1772445600  # 2026-03-02 10:00:00 UTC
msg() { echo "{\"args\":[\"$session\",\"Quillmoor\",\"18\",\"$1\",\"$2\",\"65600\",\"0\",\"false\"],\"kind\":\"send_message\",\"local\":\"$3\",\"time\":$4}"; }
expect_action "$(msg "O teu tempo acaba em 15 minutos!" 64 "2026-03-02 10:00:50" $((t0 + 50)).0)"
expect_action "$(msg "O teu tempo acaba em 5 minutos! Guarda o que estás a fazer." 118 "2026-03-02 10:10:50" $((t0 + 650)).0)"
expect_action "$(msg "Aviso Final: O computador vai bloquear em 1 minuto!" 102 "2026-03-02 10:14:50" $((t0 + 890)).0)"
expect_action "{\"args\":[\"$session\",\"false\"],\"kind\":\"disconnect_session\",\"local\":\"2026-03-02 10:15:50\",\"time\":$((t0 + 950)).0}"
[ "$(sql "SELECT used_minutes FROM daily_usage")" = 16 ] || fail "used minutes not stored"

# Back at the logon screen, the child logs on again; the disconnection call
# fails this time, so the engine falls back to the tool.
"$simctl" fail disconnect_session
"$simctl" logon ana >/dev/null
# The cycles before ran other tools (the application scan's task lists).
ran_tsdiscon() { grep -qF "\"args\":[\"tsdiscon\",\"$session\"]" <<<"$("$simctl" actions --kind run_tool)"; }
for _ in $(seq 300); do ran_tsdiscon && break; sleep 0.1; done
stop_monitor

grep -qE "^\[[0-9:]{8}\] TEMPO ESGOTADO PARA 'ana'! A desconectar...$" "$log" || fail "no lock at logon"
grep -qxF "Aviso: WTSDisconnectSession falhou para a sessão $session. A tentar usar o comando tsdiscon..." "$log" \
  || fail "no fallback warning"
ran_tsdiscon || fail "tsdiscon not run"
[ "$("$simctl" sessions | awk -v s="$session" '$1 == s { print $3 }')" = Disconnected ] \
  || fail "session still active"
[ "$(grep -c "Conta monitorizada" "$log")" -eq 16 ] || fail "minutes counted after the limit"
echo "engine system test passed"
