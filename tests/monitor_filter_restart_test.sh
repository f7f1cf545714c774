#!/usr/bin/env bash
# A website filter that an error ended is started again by the engine at its
# next 30th cycle: `monitor` runs in a network namespace of its own while
# another program holds its queue, so the filter's diversion cannot open and
# its capture ends with an error. Once the queue is free, the next 30th cycle
# starts the filter again, which logs its start line anew and resets the
# blocked site of the child logged on.
#
# Usage: monitor_filter_restart_test.sh MONITOR SIMCTL CONNECT_PROBE DIVERT_CHECK
# Needs root and `ip netns`; otherwise it says why and exits 77 (skipped).
set -euo pipefail
# shellcheck source=tests/monitor_in_namespace.sh
source "$(dirname "$0")/monitor_in_namespace.sh" "$1" "$2" "$3"
divert_check=$4

wait_for allowed.org loaded  # the server is up

# Another program takes the queue first.
ip netns exec "$client" "$divert_check" pass --queue 7 --port 443 >"$work/holder.log" 2>&1 &
holder_pid=$!
pids+=("$holder_pid")
for _ in $(seq 100); do grep -q "divert-check: open" "$work/holder.log" && break; sleep 0.05; done
grep -q "divert-check: open" "$work/holder.log" || fail "the queue's holder did not open it"

# 10 s cycles at 60 times real speed: a 30th cycle about every 5 s.
make_pc 60
start_monitor
wait_for_line '^\[SNI-Filter\] Erro no filtro de rede: '
started="[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)."
! grep -qxF "$started" "$work/monitor.log" || fail "the filter started on a queue held elsewhere"

wait_for_line 'Novo dia detetado'
block_example_for_ana
[ "$(fetch example.com)" = loaded ] || fail "example.com was judged with the filter off"

kill "$holder_pid"
wait "$holder_pid" || fail "the queue's holder failed: $(cat "$work/holder.log")"
wait_for_line "^\[SNI-Filter\] Ligado ao WinDivert \(modo bloqueio ativo\)\.$"
wait_for example.com reset 50
[ "$(fetch notexample.com)" = loaded ] || fail "notexample.com did not load"
grep -qxF "[SNI-Filter] Ligação bloqueada: example.com" "$work/monitor.log" || fail "no block line"
[ "$(grep -cxF "$started" "$work/monitor.log")" = 1 ] || fail "the filter started more than once"
# Started by a periodic cycle: after the start-up's account scan, another one.
scans_before=$(sed -n "1,/^\[SNI-Filter\] Ligado ao WinDivert/p" "$work/monitor.log" |
  grep -c "A procurar contas Windows locais para sincronizar" || true)
[ "$scans_before" -ge 2 ] || fail "the filter started again outside a 30th cycle"
kill -0 "$monitor_pid" || fail "monitor ended"
echo "PASS"
