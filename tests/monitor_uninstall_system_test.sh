#!/usr/bin/env bash
# monitor --uninstall with the real binaries on the simulated PC: after the
# agent ran with family DNS on, a standard user is refused and changes
# nothing; an administrator gets the registry, firewall, adapters, hosts
# file and rights back as the PC had them before the first start, and a
# second run changes nothing more.
set -euo pipefail
# shellcheck source=tests/monitor_offline.sh
source "$(dirname "$0")/monitor_offline.sh"

switch_line='Conta com Filtro Familiar ativa. A aplicar DNS Cloudflare Family...'
# The PC's settings, without the DNS cache's flush count.
state() { "$simctl" show | jq -S '{network: (.network | del(.dns_cache_flushes)), rights: .account_rights}'; }

"$simctl" init --start "2026-03-02 09:00:00" --rate 1
"$simctl" registry 'SOFTWARE\Policies\Google\Chrome' --string DnsOverHttpsMode=secure
"$simctl" registry 'SOFTWARE\Policies\Microsoft\Edge' --dword QuicAllowed=1
"$simctl" adapter Ethernet --static-dns 192.168.1.53,fd00::53
"$simctl" adapter 'Wi-Fi "casa" & 100%' --automatic-dns 192.168.0.1
"$simctl" add-account ana
own=$(state)

start_monitor
for _ in $(seq 100); do grep -q "Novo dia detetado" "$log" && break; sleep 0.1; done
stop_monitor
# A phone tethered after the first start, with a server set by hand: the
# switch records it, and it gets its server back.
"$simctl" adapter USB --automatic-dns 192.168.42.129 --static-dns 10.0.0.1
phone=$("$simctl" show | jq '.network.adapters[] | select(.name == "USB")')
own=$(jq -S --argjson phone "$phone" '.network.adapters += [$phone]' <<<"$own")
sql "UPDATE users SET is_monitored = 1, dns_filtering = 1, limit_0 = 600 WHERE username = 'ana'"
"$simctl" logon ana >/dev/null
start_monitor
for _ in $(seq 300); do grep -q -F -- "$switch_line" "$log" && break; sleep 0.1; done
grep -q -F -- "$switch_line" "$log" || fail "no family switch"
stop_monitor
changed=$(state)
[ "$changed" != "$own" ] || fail "the agent changed nothing"

"$simctl" programs standard
status=0
"$monitor" --uninstall >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "a standard user's --uninstall exited $status"
grep -q -F "Erro: monitor --uninstall tem de ser executado por um administrador." "$work/err" ||
  fail "no refusal: $(cat "$work/err")"
[ "$(state)" = "$changed" ] || fail "a refused --uninstall changed the PC"

"$simctl" programs admin
"$monitor" --uninstall >"$work/out" 2>&1 || fail "--uninstall exited $?: $(cat "$work/out")"
expected="Firewall: removidas as regras ParentalControl_BlockPublicDNS, ParentalControl_BlockPublicDNS6, ParentalControl_BlockQUIC.
Políticas dos navegadores repostas: 2 valores como estavam antes do agente, 12 apagados.
DNS familiar retirado dos adaptadores: Ethernet (192.168.1.53, fd00::53); Wi-Fi \"casa\" & 100% (automático); USB (10.0.0.1).
Direito de mudar o fuso horário devolvido aos Utilizadores.
Ficheiro hosts: sem bloco do agente."
[ "$(grep -v '^Aviso: a pasta' "$work/out")" = "$expected" ] || fail "lines: $(cat "$work/out")"
[ "$(state)" = "$own" ] || fail "not the PC's own: $(diff <(echo "$own") <(state) || true)"

"$monitor" --uninstall >"$work/out" 2>&1 || fail "a second --uninstall exited $?: $(cat "$work/out")"
grep -q "^Aviso" "$work/out" && fail "a second --uninstall warned: $(cat "$work/out")"
[ "$(state)" = "$own" ] || fail "a second --uninstall changed the PC"
echo "monitor uninstall system test passed"
