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
monitor=$1
simctl=$2
probe=$3
divert_check=$4

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make network namespaces"
for tool in ip iptables sqlite3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
client=pcrst-c-$$
server=pcrst-s-$$
monitor_pid=
server_pid=
holder_pid=
cleanup() {
  set +e
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null && wait "$holder_pid" 2>/dev/null
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  ip netns del "$client" 2>/dev/null
  ip netns del "$server" 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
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
ip -n "$client" addr add 10.78.0.1/24 dev veth0
ip -n "$server" addr add 10.78.0.2/24 dev veth0
for ns in "$client" "$server"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set veth0 up
done
ip netns exec "$server" "$probe" --serve 443 --max-seconds 120 &
server_pid=$!

# A ClientHello naming `name` from the PC; prints "loaded", "reset" or what happened.
fetch() {
  local out
  out=$(ip netns exec "$client" "$probe" 10.78.0.2 443 --sni "$1" --timeout-ms 2000) || true
  case "$out" in
    "response 1 "*) echo loaded ;;
    *"reset 1 "*) echo reset ;;
    *) echo "$out" ;;
  esac
}
# Retries `fetch name` until it gives `want`, for up to `tries` tenths of a second.
wait_for() {
  local tries=${3:-150}
  for _ in $(seq "$tries"); do
    [ "$(fetch "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "$1: expected $2, got $(fetch "$1")"
}
# Waits up to 30 s for a line of the log that matches the extended pattern.
wait_for_line() {
  for _ in $(seq 300); do
    grep -qE -- "$1" "$work/monitor.log" && return 0
    sleep 0.1
  done
  fail "no log line like: $1"
}
wait_for allowed.org loaded  # the server is up

# Another program takes the queue first.
ip netns exec "$client" "$divert_check" pass --queue 7 --port 443 >"$work/holder.log" 2>&1 &
holder_pid=$!
for _ in $(seq 100); do grep -q "divert-check: open" "$work/holder.log" && break; sleep 0.05; done
grep -q "divert-check: open" "$work/holder.log" || fail "the queue's holder did not open it"

# 10 s cycles at 60 times real speed: a 30th cycle about every 5 s.
export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
mkdir -p "$PARENTAL_DATA_DIR"
"$simctl" init --start "2026-03-02 15:00:00" --rate 60
"$simctl" add-account ana
"$simctl" logon ana >/dev/null
ip netns exec "$client" env PARENTAL_DIVERT_QUEUE=7 "$monitor" >"$work/monitor.log" 2>&1 &
monitor_pid=$!
db=$PARENTAL_DATA_DIR/parental_control.db
wait_for_line '^\[SNI-Filter\] Erro no filtro de rede: '
started="[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo)."
! grep -qxF "$started" "$work/monitor.log" || fail "the filter started on a queue held elsewhere"

wait_for_line 'Novo dia detetado'
sqlite3 -cmd ".timeout 5000" "$db" "UPDATE users SET is_monitored = 1 WHERE username = 'ana';
  INSERT INTO blocked_sites (user_id, domain) SELECT id, 'example.com' FROM users WHERE username = 'ana'"
[ "$(fetch example.com)" = loaded ] || fail "example.com was judged with the filter off"

kill "$holder_pid"
wait "$holder_pid" || fail "the queue's holder failed: $(cat "$work/holder.log")"
holder_pid=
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
