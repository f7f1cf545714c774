#!/usr/bin/env bash
# Family DNS on the simulated PC: a child with the family filter logs on and
# every adapter that is up is switched; a phone tethered over USB afterwards
# is switched within one cycle of coming up, with the switch's log line and a
# flush, and nothing runs again once every adapter is on the family servers.
set -euo pipefail
# shellcheck source=tests/monitor_offline.sh
source "$(dirname "$0")/monitor_offline.sh"

switch_line='Conta com Filtro Familiar ativa. A aplicar DNS Cloudflare Family...'
family='1.1.1.3,1.0.0.3,2606:4700:4700::1113,2606:4700:4700::1003'
switches() { grep -c -F -- "$switch_line" "$log" || true; }
wait_for_switches() {
  for _ in $(seq 300); do
    [ "$(switches)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "no switch number $1"
}
epoch() { "$simctl" clock | awk '$1 == "epoch" { print $2 }'; }
dns_lines() { "$simctl" actions --kind run_command_line | grep -F 'Set-DnsClientServerAddress' || true; }
servers_of() { "$simctl" adapters | awk -F'\t' -v a="$1" '$1 == a { print $3 "\t" $4 }'; }

"$simctl" init --start "2026-03-02 09:00:00" --rate 1
"$simctl" add-account ana
start_monitor
for _ in $(seq 100); do grep -q "Novo dia detetado" "$log" && break; sleep 0.1; done
stop_monitor
sql "UPDATE users SET is_monitored = 1, dns_filtering = 1, limit_0 = 600 WHERE username = 'ana'"

"$simctl" clock rate 0
"$simctl" logon ana >/dev/null
start_monitor
wait_for_switches 1
[ "$(servers_of Ethernet)" = "$family"$'\tstatic' ] || fail "Ethernet: $("$simctl" adapters)"

# The phone comes up between two cycles: the next one switches it.
before=$(epoch)
"$simctl" adapter USB --automatic-dns 192.168.42.129
after=$(epoch)
wait_for_switches 2
switched=$(dns_lines | tail -1 | sed -E 's/.*"time":([0-9.]+).*/\1/')
awk -v s="$switched" -v b="$before" -v a="$after" 'BEGIN { exit !(s >= b && s <= a + 10) }' ||
  fail "switched at $switched, the adapter came up between $before and $after"
[ "$(servers_of USB)" = "$family"$'\tstatic' ] || fail "USB: $("$simctl" adapters)"
flushes=$("$simctl" actions --kind run_command_line | grep -c -F 'ipconfig.exe /flushdns')
[ "$flushes" -ge 2 ] || fail "flushes: $flushes"

# Every adapter on the family servers: further cycles switch nothing.
ran=$(dns_lines | wc -l)
now=$(epoch)
for _ in $(seq 300); do
  awk -v n="$(epoch)" -v t="$now" 'BEGIN { exit !(n >= t + 30) }' && break
  sleep 0.1
done
stop_monitor
[ "$(switches)" -eq 2 ] || fail "switched $(switches) times"
[ "$(dns_lines | wc -l)" -eq "$ran" ] || fail "DNS commands after the switch"
echo "monitor dns system test passed"
