#!/usr/bin/env bash
# The engine drives the website filter: `monitor` runs in a network namespace
# of its own with the NFQUEUE diverter, on a simulated PC where a child with a
# blocked site is logged on. Her site is reset at once, other sites load, and
# the site loads again once she has logged off.
#
# Usage: monitor_filter_system_test.sh MONITOR SIMCTL CONNECT_PROBE
# Needs root and `ip netns`; otherwise it says why and exits 77 (skipped).
set -euo pipefail
# shellcheck source=tests/monitor_in_namespace.sh
source "$(dirname "$0")/monitor_in_namespace.sh" "$1" "$2" "$3"

wait_for allowed.org loaded  # the server is up
make_pc 10
start_monitor
# The capture thread says it is connected once its diversion is open, which
# may come after the first cycle on a busy machine.
wait_for_line 'Novo dia detetado'
wait_for_line '^\[SNI-Filter\] Ligado ao WinDivert \(modo bloqueio ativo\)\.$'

block_example_for_ana
wait_for example.com reset
expect() { local got; got=$(fetch "$1"); [ "$got" = "$2" ] || fail "$1: expected $2, got $got"; }
expect www.example.com reset
expect notexample.com loaded
grep -qxF "[SNI-Filter] Ligação bloqueada: example.com" "$work/monitor.log" ||
  fail "no block line"

"$simctl" logoff ana
wait_for example.com loaded
echo "PASS"
