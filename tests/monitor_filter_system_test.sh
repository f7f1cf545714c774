#!/usr/bin/env bash
# The engine drives the website filter: `monitor` runs in a network namespace
# of its own with the NFQUEUE diverter, on a simulated PC where a child with a
# blocked site is logged on. Her site is reset at once, other sites load, and
# the site loads again once she has logged off. While the filter runs, QUIC
# (UDP to port 443) is refused, so browsers fall back to TCP, and an
# encrypted-DNS endpoint is reset before any monitored child logs on and
# after she has logged off.
#
# Usage: monitor_filter_system_test.sh MONITOR SIMCTL CONNECT_PROBE UDP_PROBE
# Needs root and `ip netns`; otherwise it says why and exits 77 (skipped).
set -euo pipefail
# shellcheck source=tests/monitor_in_namespace.sh
source "$(dirname "$0")/monitor_in_namespace.sh" "$1" "$2" "$3"
udp_probe=$4
ip netns exec "$server" "$udp_probe" --serve 443 --max-seconds 120 &
pids+=($!)
quic() { ip netns exec "$client" "$udp_probe" 10.77.0.2 443 --timeout-ms 2000 || true; }

wait_for allowed.org loaded  # the server is up
for _ in $(seq 50); do [[ $(quic) == "answered "* ]] && break; sleep 0.1; done
[[ $(quic) == "answered "* ]] || fail "UDP 443 without the filter: $(quic)"
make_pc 10
start_monitor
# The capture thread says it is connected once its diversion is open, which
# may come after the first cycle on a busy machine.
wait_for_line 'Novo dia detetado'
wait_for_line '^\[SNI-Filter\] Ligado ao WinDivert \(modo bloqueio ativo\)\.$'
result=$(quic)
[[ $result == "refused "* ]] || fail "UDP 443 with the filter running: $result"
expect() { local got; got=$(fetch "$1"); [ "$got" = "$2" ] || fail "$1: expected $2, got $got"; }
expect dns.google reset
grep -qxF "[SNI-Filter] Ligação bloqueada: dns.google" "$work/monitor.log" ||
  fail "no block line for dns.google"

block_example_for_ana
wait_for example.com reset
expect www.example.com reset
expect notexample.com loaded
grep -qxF "[SNI-Filter] Ligação bloqueada: example.com" "$work/monitor.log" ||
  fail "no block line"

"$simctl" logoff ana
wait_for example.com loaded
expect cloudflare-dns.com reset
echo "PASS"
