#!/usr/bin/env bash
# The website filter on real packets: the NFQUEUE diverter alone (divert-check)
# and the filter over it (sni-filter), run in a client network namespace made
# here, with curl, openssl s_client and connect-probe as clients. The client
# reaches two server namespaces over veth pairs, on IPv4 and IPv6: "site"
# serves TLS (openssl s_server) on 443 and HTTP on 80 for allowed names;
# "sink" answers anything on 443, 80 and 853 with an HTTP reply, so a request
# the filter should have reset shows up as answered. Queue rules exist only in
# the client namespace; every namespace and process goes on exit.
#   filter_system_test.sh SNI_FILTER DIVERT_CHECK CONNECT_PROBE
# Exits 77 (skipped) without root or network namespaces.
set -euo pipefail
sni_filter=$1
divert_check=$2
probe=$3

# shellcheck source=tests/filter_namespaces.sh
source "$(dirname "$0")/filter_namespaces.sh" fst openssl curl timeout
# client 192.0.2.1 / 2001:db8::1 -- site 192.0.2.2 / 2001:db8::2
# client 198.51.100.1 / 2001:db8:1::1 -- sink 198.51.100.2 / 2001:db8:1::2
add_server s fst-c0-$$ fst-s0-$$ 192.0.2 2001:db8:
add_server k fst-c1-$$ fst-k0-$$ 198.51.100 2001:db8:1:

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=site \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
ip netns exec "$s" openssl s_server -accept 443 -cert "$work/cert.pem" -key "$work/key.pem" \
  -www -quiet </dev/null >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$s" "$probe" --serve 80 --max-seconds 120 &
pids+=($!)
ip netns exec "$k" "$probe" --serve 443 --max-seconds 120 &
pids+=($!)
ip netns exec "$k" "$probe" --serve 80 --max-seconds 120 &
pids+=($!)
ip netns exec "$k" "$probe" --serve 853 --max-seconds 120 &
pids+=($!)
site4=192.0.2.2 site6=2001:db8::2 sink4=198.51.100.2 sink6=2001:db8:1::2
# Every server answers, over links whose neighbours are known, before any case.
# openssl s_server serves one connection at a time, so this also waits out a
# connection it is still finishing.
await_servers() {
  local target try
  for target in "$site4 443" "$site6 443" "$site4 80" "$site6 80" "$sink4 443" "$sink6 80" \
    "$sink4 853" "$sink6 853"; do
    for try in $(seq 50); do
      # shellcheck disable=SC2086
      ip netns exec "$c" "$probe" $target --host warm.up --timeout-ms 200 >/dev/null && break
      [ "$try" -lt 50 ] || { echo "FAIL: the test servers never answered"; exit 1; }
      sleep 0.1
    done
  done
}
await_servers

# curl NAME ADDRESS SCHEME: prints "exit-code seconds" and keeps stderr in $work/curl.err.
fetch() {
  local port=443 bracketed=$2
  [ "$3" = http ] && port=80
  [[ $2 == *:* ]] && bracketed="[$2]"
  local out
  out=$(in_c curl -sS -k --max-time 3 --resolve "$1:$port:$bracketed" "$3://$1/" -o /dev/null \
    -w '%{time_total}' 2>"$work/curl.err") && echo "0 $out" || echo "$? $out"
}
expect_loads() {  # NAME ADDRESS SCHEME
  local result
  result=$(fetch "$@")
  [ "${result%% *}" = 0 ] || fail "$3://$1 at $2 did not load: $result $(cat "$work/curl.err")"
}
expect_reset() {  # NAME ADDRESS SCHEME
  local result code seconds
  result=$(fetch "$@")
  code=${result%% *} seconds=${result#* }
  [ "$code" = 35 ] || [ "$code" = 56 ] || fail "$3://$1 at $2 was not reset: $result"
  grep -q "Connection reset by peer" "$work/curl.err" ||
    fail "$3://$1 at $2 failed otherwise: $(cat "$work/curl.err")"
  awk -v t="$seconds" 'BEGIN { exit !(t < 0.5) }' || fail "$3://$1 at $2 reset after ${seconds}s"
}
expect_probe() {  # OUTCOME ADDRESS PORT ARGS...
  local outcome=$1 result
  shift
  result=$(in_c "$probe" "$@" --timeout-ms 2000) || true
  [[ $result == *"$outcome 1 "* ]] || fail "connect-probe $*: $result"
}
expect_log() { grep -qxF -- "$1" "$log" || fail "missing log line: $1"; }
refuse_log() { ! grep -qxF -- "$1" "$log" || fail "unexpected log line: $1"; }
queue_rules() { in_c iptables-save -t mangle; in_c ip6tables-save -t mangle; }
quic_rules() { in_c iptables-save -t filter; in_c ip6tables-save -t filter; }
rules_left() { { queue_rules; quic_rules; } | grep DIVERT || true; }

stop() {
  kill -0 "$filter_pid" 2>/dev/null || fail "ended before it was stopped"
  kill -TERM "$filter_pid"
  for _ in $(seq 100); do kill -0 "$filter_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$filter_pid" 2>/dev/null && fail "did not stop on SIGTERM"
  local status=0
  wait "$filter_pid" || status=$?
  [ "$status" = 0 ] || fail "exited $status after SIGTERM"
  [ -z "$(rules_left)" ] || fail "rules left behind: $(rules_left)"
}

echo "== the diverter alone"
# Rules: one jump from OUTPUT to a chain of the queue's own, in both families.
start "divert-check: open" "$divert_check" reset
for save in iptables-save ip6tables-save; do
  rules=$(in_c "$save" -t mangle)
  [ "$(grep -c -- '-A OUTPUT -p tcp -j DIVERT-Q0' <<<"$rules")" = 1 ] || fail "$save: $rules"
  grep -q -- '--mark 0x5e1f0001 -j RETURN' <<<"$rules" || fail "$save: $rules"
  grep -q -- '--dports 443,80 -m bpf --bytecode .* -j NFQUEUE --queue-num 0 --queue-bypass' \
    <<<"$rules" || fail "$save: $rules"
done
# A reset from the diverter reaches the client's socket at once, both families.
expect_reset allowed.test $sink4 https
expect_reset allowed.test $sink6 https
expect_probe reset $sink4 443 --sni allowed.test
expect_probe reset $sink6 80 --host allowed.test --split 1
stop

# Every packet through the raw socket: checksums completed, and a ClientHello
# larger than the MTU, taken whole, cut to segments the server reassembles.
start "divert-check: open" "$divert_check" reinject
expect_loads allowed.test $site4 https
expect_loads allowed.test $site6 http
expect_probe response $site4 443 --sni allowed.test --pad 3000
expect_probe response $site6 443 --sni allowed.test --pad 3000
stop

# A diverter killed outright leaves its rules; traffic still flows past them
# (no one listens on the queue), and the next one replaces them.
start "divert-check: open" "$divert_check" pass
kill -KILL "$filter_pid"
wait "$filter_pid" 2>/dev/null || true
[ -n "$(rules_left)" ] || fail "no rules left by a killed diverter"
expect_loads allowed.test $site4 https
start "divert-check: open" "$divert_check" pass
[ "$(queue_rules | grep -c -- '-j DIVERT-Q0$')" = 2 ] || fail "rules doubled: $(queue_rules)"
[ "$(quic_rules | grep -c -- '-j DIVERT-Q0$')" = 2 ] || fail "rules doubled: $(quic_rules)"
expect_loads allowed.test $site6 https
stop

# Without its rule tools, open fails naming the command, and leaves nothing,
# not even the IPv4 rules (the queue's and QUIC's refusal) when only the IPv6
# tools are missing.
for option in --tool-prefix --ipv6-tool-prefix; do
  out=$(in_c "$divert_check" pass $option "$work/no-such/xtables" 2>&1) && fail "opened: $out"
  [[ $out == *"$work/no-such/xtables-save: No such file or directory"* ]] || fail "said: $out"
  [ -z "$(rules_left)" ] || fail "rules left by a failed open: $(rules_left)"
done

echo "== sni-filter, blocking"
start "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)." \
  "$sni_filter" --block example.com --block blocked.test
for address in $site4 $site6; do
  expect_loads allowed.test $address https
  expect_loads notexample.com $address https
  expect_loads allowed.test $address http
done
for address in $sink4 $sink6; do
  expect_reset example.com $address https
  expect_reset www.sub.example.com $address https
  expect_reset blocked.test $address http
done
expect_log "[SNI-Filter] Nome lido: allowed.test (permitido)"
expect_log "[SNI-Filter] Nome lido: notexample.com (permitido)"
expect_log "[SNI-Filter] Nome lido: www.sub.example.com (bloqueado)"
expect_log "[SNI-Filter] Ligação bloqueada: example.com"
expect_log "[SNI-Filter] Ligação bloqueada: blocked.test"
refuse_log "[SNI-Filter] Ligação bloqueada: notexample.com"

# openssl s_client names the server as a browser does.
echo | in_c timeout 5 openssl s_client -connect $site4:443 -servername allowed.test \
  >"$work/s_client.out" 2>&1 || fail "s_client to an allowed name: $(cat "$work/s_client.out")"
echo | in_c timeout 5 openssl s_client -connect "[$sink6]:443" -servername example.com \
  >"$work/s_client.out" 2>&1 && fail "s_client to a blocked name connected"
grep -q "errno=104" "$work/s_client.out" || fail "s_client was not reset: $(cat "$work/s_client.out")"

# Requests written in pieces, the first of a single byte, are judged whole:
# the pieces, one of them larger than the MTU, reach the server intact.
expect_probe response $site4 443 --sni allowed.test --split 1,1600 --pad 2000
expect_probe response $site6 443 --sni allowed.test --split 1,100
expect_probe reset $sink4 443 --sni www.example.com --split 1,1600 --pad 2000
expect_probe reset $sink6 443 --sni example.com --split 1,40
expect_probe response $site4 80 --host allowed.test --split 1,3
expect_probe reset $sink6 80 --host example.com --split 1,3

# A request one byte per segment passes piece by piece and is decided at the
# byte that completes it: the blocked ones are reset well under a second after
# their first byte. Sent by hand out of order, with repeats and merged
# retransmissions (the kernel's own resets to those hand-made connections
# dropped), then by the kernel's stack one write per byte, with segments lost
# on the way to the servers (never a SYN, so every connection opens) so that
# it retransmits.
expect_quick() {  # OUTCOME ADDRESS PORT ARGS...
  local outcome=$1 result
  shift
  result=$(in_c "$probe" "$@" --timeout-ms 2000) || true
  [[ $result == *"$outcome 1 "* ]] || fail "connect-probe $*: $result"
  local micros=${result#* p50 }
  micros=${micros%% *}
  awk -v t="$micros" 'BEGIN { exit !(t < 500000) }' || fail "connect-probe $*: took ${micros} us"
}
for tables in iptables ip6tables; do
  in_c "$tables" -A OUTPUT -p tcp --sport 40901:40908 --tcp-flags RST,ACK RST -j DROP
done
# openssl s_server serves one connection at a time and would wait on a
# hand-made or damaged one for ever, so the allowed TLS names go to the sinks,
# which answer any request once it is whole.
expect_quick response $sink4 443 --sni allowed.test --raw-disordered 40901
expect_quick response $sink6 443 --sni allowed.test --raw-disordered 40902
expect_quick reset $sink4 443 --sni example.com --raw-disordered 40903
expect_quick reset $sink6 443 --sni www.example.com --raw-disordered 40904
expect_quick reset $sink4 80 --host example.com --raw-disordered 40905
expect_quick response $site6 80 --host allowed.test --raw-disordered 40906
for tables in iptables ip6tables; do
  in_c "$tables" -D OUTPUT -p tcp --sport 40901:40908 --tcp-flags RST,ACK RST -j DROP
  for ns in "$s" "$k"; do
    ip netns exec "$ns" "$tables" -A INPUT -p tcp ! --syn -m multiport --dports 443,80 -m length \
      --length 0:120 -m statistic --mode nth --every 5 --packet 2 -j DROP
  done
done
for address in $sink4 $sink6; do
  expect_quick response $address 443 --sni allowed.test --bytewise
done
for address in $site4 $site6; do
  expect_quick response $address 80 --host allowed.test --bytewise
done
for address in $sink4 $sink6; do
  expect_quick reset $address 443 --sni example.com --bytewise
  expect_quick reset $address 80 --host sub.blocked.test --bytewise
done
for tables in iptables ip6tables; do
  for ns in "$s" "$k"; do ip netns exec "$ns" "$tables" -F INPUT; done
done
expect_log "[SNI-Filter] Ligação bloqueada: sub.blocked.test"

# Pieces re-injected are cut to a route MTU smaller than the link's.
ip -n "$c" route replace 192.0.2.0/24 dev fst-c0-$$ mtu 576
ip -n "$c" -6 route replace 2001:db8::/64 dev fst-c0-$$ mtu 1280
expect_probe response $site4 443 --sni allowed.test --split 1,1600 --pad 2000
expect_probe response $site6 443 --sni allowed.test --split 1,1600 --pad 2000
ip -n "$c" route replace 192.0.2.0/24 dev fst-c0-$$
ip -n "$c" -6 route replace 2001:db8::/64 dev fst-c0-$$
stop
expect_loads example.com $site4 https
expect_loads blocked.test $site6 http

echo "== sni-filter, observing"
start "[SNI-Filter] Ligado ao WinDivert (modo observação)." "$sni_filter" --observe --block example.com
expect_loads example.com $site4 https
expect_loads sub.example.com $site6 http
expect_probe response $site6 443 --sni example.com --split 1,100
expect_log "[SNI-Filter] Nome lido: example.com (bloqueado)"
expect_log "[SNI-Filter] Nome lido: sub.example.com (bloqueado)"
grep -q "Ligação bloqueada" "$log" && fail "observe mode blocked a connection"
stop

echo "== sni-filter, entries that name a public suffix with www."
# "www.com" and "www.co.uk" block only themselves and their subdomains, not
# every .com or .co.uk site; "www.example.org" blocks example.org.
start "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)." \
  "$sni_filter" --block www.com --block WWW.Co.UK. --block www.example.org
for address in $sink4 $sink6; do
  expect_reset www.com $address https
  expect_reset a.www.com $address https
  expect_reset www.co.uk $address http
  expect_reset example.org $address https
  expect_reset www.example.org $address http
done
for address in $site4 $site6; do
  expect_loads other.com $address https
  expect_loads www.other.com $address https
  expect_loads shop.co.uk $address http
  expect_loads www.shop.co.uk $address https
done
expect_log "[SNI-Filter] Ligação bloqueada: www.com"
expect_log "[SNI-Filter] Nome lido: www.other.com (permitido)"
refuse_log "[SNI-Filter] Ligação bloqueada: www.other.com"
refuse_log "[SNI-Filter] Ligação bloqueada: shop.co.uk"
stop

echo "== sni-filter, encrypted DNS with no list"
# The encrypted-DNS endpoints and their subdomains are reset though nothing is
# blocked, over TLS and HTTP alike, and so is every connection to port 853,
# whatever it names; other names load.
start "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)." "$sni_filter"
[ "$(queue_rules | grep -c -- '--dports 443,80,853 -m bpf')" = 2 ] ||
  fail "port 853 not queued: $(queue_rules)"
for address in $sink4 $sink6; do
  expect_reset dns.google $address https
  expect_reset chrome.cloudflare-dns.com $address https
  expect_reset a.doh.mullvad.net $address http
  expect_probe reset $address 853 --sni dns.google
  expect_probe reset $address 853 --host allowed.test
done
for address in $site4 $site6; do
  expect_loads allowed.test $address https
  expect_loads notdns.google $address https
  expect_loads quad9.net $address http
done
echo | in_c timeout 5 openssl s_client -connect $sink4:443 -servername dns.google \
  >"$work/s_client.out" 2>&1 && fail "s_client to dns.google connected"
grep -q "errno=104" "$work/s_client.out" || fail "s_client was not reset: $(cat "$work/s_client.out")"
echo | in_c timeout 5 openssl s_client -connect "[$sink6]:853" -servername allowed.test \
  >"$work/s_client.out" 2>&1 && fail "s_client to port 853 connected"
grep -q "errno=104" "$work/s_client.out" || fail "s_client was not reset: $(cat "$work/s_client.out")"
expect_log "[SNI-Filter] Ligação bloqueada: dns.google"
expect_log "[SNI-Filter] Ligação bloqueada: a.doh.mullvad.net"
expect_log "[SNI-Filter] Nome lido: chrome.cloudflare-dns.com (bloqueado)"
expect_log "[SNI-Filter] Ligação bloqueada: DNS sobre TLS (porta 853)"
expect_log "[SNI-Filter] Nome lido: notdns.google (permitido)"
refuse_log "[SNI-Filter] Ligação bloqueada: notdns.google"
stop
expect_probe response $sink4 853 --sni dns.google

echo "== sni-filter, quiet"
start "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)." \
  "$sni_filter" --quiet --block example.com
expect_loads allowed.test $site4 https
expect_reset example.com $sink6 https
expect_log "[SNI-Filter] Ligação bloqueada: example.com"
grep -q "Nome lido" "$log" && fail "quiet sni-filter printed a name it read"
stop

echo "PASS"
