# Sourced by the system tests that run `monitor` with its website filter in
# a client network namespace of its own, on a shared simulated PC, against a
# server namespace that answers every connection's first bytes. Takes the
# binaries as $1..$3 (monitor, simctl, connect-probe); gives work, fail(),
# cleanup on exit of the namespaces and of every process in `pids`, fetch,
# wait_for, wait_for_line, make_pc and start_monitor. Exits 77 (skipped)
# without root or network namespaces.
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
pids=()
monitor_pid=
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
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
ip -n "$client" addr add 10.77.0.1/24 dev veth0
ip -n "$server" addr add 10.77.0.2/24 dev veth0
for ns in "$client" "$server"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set veth0 up
done
ip netns exec "$server" "$probe" --serve 443 --max-seconds 120 &
pids+=($!)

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
# Retries `fetch name` until it gives `want`, for up to `tries` tenths of a
# second (15 s unless told).
wait_for() {
  local tries=${3:-150}
  for _ in $(seq "$tries"); do
    [ "$(fetch "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "$1: expected $2, got $(fetch "$1")"
}
# Waits up to 30 s for a line of monitor's log that matches the extended pattern.
wait_for_line() {
  for _ in $(seq 300); do
    grep -qE -- "$1" "$work/monitor.log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no log line like: $1"
}

# A simulated PC at Monday 2026-03-02 15:00 with its clock at `rate`, and
# ana logged on.
make_pc() {
  export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
  mkdir -p "$PARENTAL_DATA_DIR"
  db=$PARENTAL_DATA_DIR/parental_control.db
  "$simctl" init --start "2026-03-02 15:00:00" --rate "$1"
  "$simctl" add-account ana
  "$simctl" logon ana >/dev/null
}

# monitor in the client namespace, diverting through queue 7.
start_monitor() {
  ip netns exec "$client" env PARENTAL_DIVERT_QUEUE=7 "$monitor" >"$work/monitor.log" 2>&1 &
  monitor_pid=$!
  pids+=("$monitor_pid")
}

# ana monitored, with example.com blocked.
block_example_for_ana() {
  sqlite3 -cmd ".timeout 5000" "$db" "UPDATE users SET is_monitored = 1 WHERE username = 'ana';
    INSERT INTO blocked_sites (user_id, domain) SELECT id, 'example.com' FROM users WHERE username = 'ana'"
}
