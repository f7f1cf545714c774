#!/usr/bin/env bash
# The engine drives the website filter: `monitor` runs in a network namespace
# of its own with the NFQUEUE diverter, on a simulated PC where a child with a
# blocked site is logged on. Her site is reset at once, other sites load, and
# the site loads again once she has logged off.
#
# Usage: monitor_filter_system_test.sh MONITOR SIMCTL CONNECT_PROBE
# Needs root and `ip netns`; otherwise it says why and exits 77 (skipped).
set -euo pipefail
monitor=$1
simctl=$2
probe=$3

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
for tool in ip iptables sqlite3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
client=pcmon-c-$$
server=pcmon-s-$$
monitor_pid=
server_pid=
cleanup() {
  set +e
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  ip netns del "$client" 2>/dev/null
  ip netns del "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- monitor log:"
  grep -v -e '^Tabelas SQL' -e '^Migrações da BD' "$work/monitor.log" 2>/dev/null || true
  exit 1
}

ip netns add "$client" || skip "cannot make network namespaces here"
ip netns add "$server"
ip -n "$client" link add veth0 type veth peer name veth0 netns "$server"
ip -n "$client" addr add 10.77.0.1/24 dev veth0
ip -n "$server" addr add 10.77.0.2/24 dev veth0
for ns in "$client" "$server"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set veth0 up
done

# A server that answers every connection's first bytes at once.
ip netns exec "$server" "$probe" --serve 443 --max-seconds 120 &
server_pid=$!

# A ClientHello naming `name` from the PC; prints "loaded", "reset" or what happened.
fetch() {
  local out
  out=$(ip netns exec "$client" "$probe" 10.77.0.2 443 --sni "$1" --timeout-ms 2000) || true
  case "$out" in
    "response 1 "*) echo loaded ;;
    *"reset 1 "*) echo reset ;;
    *) echo "$out" ;;
  esac
}
# Retries `fetch name` until it gives `want`, for up to 15 s.
wait_for() {
  for _ in $(seq 150); do
    [ "$(fetch "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "$1: expected $2, got $(fetch "$1")"
}
wait_for allowed.org loaded  # the server is up

export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
mkdir -p "$PARENTAL_DATA_DIR"
"$simctl" init --start "2026-03-02 15:00:00" --rate 10
"$simctl" add-account ana
"$simctl" logon ana >/dev/null
ip netns exec "$client" env PARENTAL_DIVERT_QUEUE=7 "$monitor" >"$work/monitor.log" 2>&1 &
monitor_pid=$!
db=$PARENTAL_DATA_DIR/parental_control.db
# The capture thread says it is connected once its diversion is open, which
# may come after the first cycle on a busy machine.
for _ in $(seq 100); do grep -q "Novo dia detetado" "$work/monitor.log" && break; sleep 0.1; done
for _ in $(seq 100); do
  grep -qxF "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)." "$work/monitor.log" && break
  sleep 0.1
done
grep -qxF "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)." "$work/monitor.log" ||
  fail "the filter did not start"

sqlite3 -cmd ".timeout 5000" "$db" "UPDATE users SET is_monitored = 1 WHERE username = 'ana';
  INSERT INTO blocked_sites (user_id, domain) SELECT id, 'example.com' FROM users WHERE username = 'ana'"
wait_for example.com reset
expect() { local got; got=$(fetch "$1"); [ "$got" = "$2" ] || fail "$1: expected $2, got $got"; }
expect www.example.com reset
expect notexample.com loaded
grep -qxF "[SNI-Filter] Ligação bloqueada: example.com" "$work/monitor.log" ||
  fail "no block line"

"$simctl" logoff ana
wait_for example.com loaded
echo "PASS"
