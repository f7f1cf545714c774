#!/usr/bin/env bash
# Network benchmarks of the website filter, each against a baseline taken in
# the same run, in a client and a server network namespace made here (the
# queue rules exist only in the client's; both go on exit):
#   - bulk upload to port 443 with iperf3, unpaced, with no filter, through the
#     diverter alone (divert-check pass) and through sni-filter;
#   - the wait from sending a new connection's ClientHello for an allowed name
#     to the server's first byte, over sequential connections;
#   - the wait from sending a ClientHello for a blocked name to the reset.
# Prints a table; it measures and asserts nothing about times.
#   filter_network_bench.sh [BIN_DIR]    (default build/bin: sni-filter,
#                                         divert-check, connect-probe)
set -euo pipefail
bin=${1:-build/bin}
connections=${CONNECTIONS:-500}
seconds=${SECONDS_PER_UPLOAD:-5}

[ "$(id -u)" -eq 0 ] || { echo "filter_network_bench: needs root (network namespaces)"; exit 1; }
for tool in "$bin/sni-filter" "$bin/divert-check" "$bin/connect-probe"; do
  [ -x "$tool" ] || { echo "filter_network_bench: $tool is not built"; exit 1; }
done
command -v iperf3 >/dev/null || { echo "filter_network_bench: iperf3 is not installed"; exit 1; }

c=fnb-client-$$
s=fnb-server-$$
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ip netns del "$c" 2>/dev/null || true
  ip netns del "$s" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$c"
ip netns add "$s"
ip link add fnb-c-$$ netns "$c" type veth peer name fnb-s-$$ netns "$s"
ip -n "$c" addr add 192.0.2.1/24 dev fnb-c-$$
ip -n "$s" addr add 192.0.2.2/24 dev fnb-s-$$
for ns in "$c" "$s"; do ip -n "$ns" link set lo up; done
ip -n "$c" link set fnb-c-$$ up
ip -n "$s" link set fnb-s-$$ up
server=192.0.2.2

filter_pid=
start_filter() {  # READY-LINE COMMAND...
  local ready=$1
  shift
  ip netns exec "$c" "$@" >"$work/filter.log" 2>&1 &
  filter_pid=$!
  pids+=("$filter_pid")
  for _ in $(seq 100); do
    grep -qF -- "$ready" "$work/filter.log" && return 0
    sleep 0.05
  done
  echo "filter_network_bench: $1 did not start"; cat "$work/filter.log"; exit 1
}
stop_filter() {
  [ -n "$filter_pid" ] || return 0
  kill -TERM "$filter_pid"
  wait "$filter_pid" || true
  filter_pid=
}
with_filter() {  # none|divert|sni
  case $1 in
    divert) start_filter "divert-check: open" "$bin/divert-check" pass ;;
    sni) start_filter "[SNI-Filter] Ligado" "$bin/sni-filter" --block blocked.test ;;
  esac
}

upload() {  # prints Gbit/s
  ip netns exec "$s" iperf3 -s -p 443 -1 >/dev/null 2>&1 &
  local server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 50); do
    ip netns exec "$s" ss -ltn 'sport = :443' | grep -q LISTEN && break
    sleep 0.05
  done
  ip netns exec "$c" iperf3 -c $server -p 443 -t "$seconds" -f g >"$work/iperf.out"
  wait "$server_pid" || true
  awk '/sender$/ { for (i = 1; i <= NF; i++) if ($i == "Gbits/sec") print $(i - 1) }' \
    "$work/iperf.out"
}

# connect-probe's summary: "response R reset S ... p50 X p90 Y p99 Z max W".
field() { awk -v name="$1" '{ for (i = 1; i < NF; i++) if ($i == name) print $(i + 1) }'; }
probe() {  # NAME: prints the summary
  ip netns exec "$c" "$bin/connect-probe" $server 443 --sni "$1" --count "$connections" \
    --timeout-ms 1000 || true
}

declare -A gbit first_byte reset_line
for mode in none divert sni; do
  with_filter $mode
  gbit[$mode]=$(upload)
  stop_filter
done

ip netns exec "$s" "$bin/connect-probe" --serve 443 --max-seconds 120 &
pids+=($!)
sleep 0.2
for mode in none divert sni; do
  with_filter $mode
  first_byte[$mode]=$(probe allowed.test)
  [ $mode = sni ] && reset_line[sni]=$(probe blocked.test)
  stop_filter
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
added() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", a - b }'; }
p() { field "$1" <<<"$2"; }

echo
echo "Website filter, network (release build, veth between namespaces, $(nproc) CPUs)"
printf '%-44s %14s %14s %14s   %s\n' "measure" "no filter" "diverter only" "sni-filter" "target"
printf '%-44s %14s %14s %14s   %s\n' "bulk upload to :443, iperf3 -t $seconds (Gbit/s)" \
  "${gbit[none]}" "${gbit[divert]}" "${gbit[sni]}" ">= 0.5 x no filter"
printf '%-44s %14s %14s %14s\n' "  ratio to no filter" "1.00" \
  "$(ratio "${gbit[divert]}" "${gbit[none]}")" "$(ratio "${gbit[sni]}" "${gbit[none]}")"
for q in p50 p90 p99; do
  target=""
  [ $q = p50 ] && target="<= +50 added"
  printf '%-44s %14s %14s %14s   %s\n' "ClientHello to first byte, $q (us)" \
    "$(p $q "${first_byte[none]}")" "$(p $q "${first_byte[divert]}")" \
    "$(p $q "${first_byte[sni]}")" "$target"
done
printf '%-44s %14s %14s %14s\n' "  p50 added (us)" "" \
  "$(added "$(p p50 "${first_byte[divert]}")" "$(p p50 "${first_byte[none]}")")" \
  "$(added "$(p p50 "${first_byte[sni]}")" "$(p p50 "${first_byte[none]}")")"
for q in p50 p99 max; do
  target=""
  [ $q = p99 ] && target="<= 2000"
  printf '%-44s %14s %14s %14s   %s\n' "blocked ClientHello to reset, $q (us)" "-" "-" \
    "$(p $q "${reset_line[sni]}")" "$target"
done
echo
echo "connections per row: $connections; outcomes:"
for mode in none divert sni; do echo "  allowed, $mode: ${first_byte[$mode]}"; done
echo "  blocked, sni: ${reset_line[sni]}"
