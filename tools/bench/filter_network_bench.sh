#!/usr/bin/env bash
# Network benchmarks of the website filter, each against a baseline taken in
# the same run, in a client and a server network namespace made here (the
# queue rules exist only in the client's; both go on exit):
#   - bulk upload to port 443 with iperf3, unpaced, with no filter, through the
#     diverter alone (divert-check pass) and through sni-filter;
#   - the time a new allowed connection waits from its ClientHello to the
#     server's first byte, over ROUNDS rounds, each timing a batch of
#     connections with no consumer on the queue, with a consumer that accepts
#     every packet at once (divert-check pass: the same rules, BPF selection
#     and queue crossing as the filter's diverter) and with sni-filter
#     blocking a name that never matches, in an order that rotates each round
#     so load drifts hit the three alike. Both consumers run through all
#     rounds, each diverting a port of its own; the no-consumer port passes
#     the same chains unqueued. Each round's added time is against its own
#     no-consumer batch; the table gives the minimum and the median across
#     rounds. The ClientHello goes whole, in three pieces (1 byte, 100 bytes,
#     the rest, 2 ms apart) and one byte per segment; cut ones are timed from
#     their last piece, so what is added is waiting on that piece;
#   - the wait from sending a ClientHello for a blocked name to the reset.
# sni-filter runs with --quiet, as monitor runs the filter: with no observer,
# whose line for each name read would be written while the connection waits.
# Prints a table and the machine's load; it asserts nothing about times.
#   filter_network_bench.sh [BIN_DIR]    (default build/bin: sni-filter,
#                                         divert-check, connect-probe)
# ROUNDS (30), CONNECTIONS (200 whole ClientHellos per batch, and blocked
# ones), SPLIT_CONNECTIONS (40), BYTEWISE_CONNECTIONS (8) and
# SECONDS_PER_UPLOAD (5) change the amounts.
set -euo pipefail
bin=${1:-build/bin}
rounds=${ROUNDS:-30}
connections=${CONNECTIONS:-200}
split_connections=${SPLIT_CONNECTIONS:-40}
bytewise_connections=${BYTEWISE_CONNECTIONS:-8}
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

started_pid=
start_in_client() {  # LOG READY-LINE COMMAND...: started_pid is its process
  local log=$1 ready=$2
  shift 2
  ip netns exec "$c" "$@" >"$log" 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
  for _ in $(seq 100); do
    grep -qF -- "$ready" "$log" && return 0
    sleep 0.05
  done
  echo "filter_network_bench: $1 did not start"; cat "$log"; exit 1
}
stop_process() {  # PID
  kill -TERM "$1"
  wait "$1" || true
}
filter_pid=
with_filter() {  # none|divert|sni
  case $1 in
    divert) start_in_client "$work/filter.log" "divert-check: open" "$bin/divert-check" pass ;;
    sni) start_in_client "$work/filter.log" "[SNI-Filter] Ligado" "$bin/sni-filter" --quiet \
      --block blocked.test ;;
    *) return 0 ;;
  esac
  filter_pid=$started_pid
}
stop_filter() {
  [ -n "$filter_pid" ] || return 0
  stop_process "$filter_pid"
  filter_pid=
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
probe() {  # PORT NAME [OPTION...]: prints the summary
  local port=$1 name=$2
  shift 2
  ip netns exec "$c" "$bin/connect-probe" $server "$port" --sni "$name" --timeout-ms 1000 "$@" ||
    true
}

declare -A gbit
for mode in none divert sni; do
  with_filter $mode
  gbit[$mode]=$(upload)
  stop_filter
done

# The three kinds of connection run side by side, each to a port of its own:
# sni-filter diverts 443 (queue 0), the accept-at-once consumer 8443 (queue
# 1, rules and BPF selection as the filter's), and 9443 goes through both
# chains unqueued. Both consumers run through every round, so no batch follows
# a start.
declare -A port=([sni]=443 [accept]=8443 [none]=9443)
for p in "${port[@]}"; do
  ip netns exec "$s" "$bin/connect-probe" --serve "$p" --max-seconds 3600 &
  pids+=($!)
done
start_in_client "$work/sni.log" "[SNI-Filter] Ligado" "$bin/sni-filter" --quiet --queue 0 \
  --block blocked.test
sni_pid=$started_pid
start_in_client "$work/accept.log" "divert-check: open" "$bin/divert-check" pass \
  --port "${port[accept]}" --queue 1
accept_pid=$started_pid
for p in "${port[@]}"; do
  for _ in $(seq 50); do
    ip netns exec "$s" ss -ltn "sport = :$p" | grep -q LISTEN && break
    sleep 0.05
  done
done

# Nanoseconds on a CPU so far of PID's threads, all of them or (with
# "workers") all but its main thread.
on_cpu_ns() {  # PID [workers]
  local total=0 task
  for task in /proc/"$1"/task/*; do
    [ "${2:-}" = workers ] && [ "${task##*/}" = "$1" ] && continue
    total=$((total + $(cut -d' ' -f1 "$task/schedstat")))
  done
  echo "$total"
}

# One file per mode and cutting, a summary line per round, in round order.
modes=(none accept sni)
declare -A cpu_ns=()
consumer_cpu() {  # MODE: the consumer's time on a CPU so far; 0 for none
  case $1 in
    accept) on_cpu_ns "$accept_pid" ;;
    sni) on_cpu_ns "$sni_pid" workers ;;
    *) echo 0 ;;
  esac
}
batch() {  # MODE CUTTING COUNT [OPTION...]: one batch, its summary and its CPU time kept
  local mode=$1 cutting=$2 count=$3 before
  shift 3
  before=$(consumer_cpu "$mode")
  probe "${port[$mode]}" allowed.test --count "$count" "$@" >>"$work/$mode.$cutting"
  cpu_ns[$mode.$cutting]=$((${cpu_ns[$mode.$cutting]:-0} + $(consumer_cpu "$mode") - before))
}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
uptime_before=$(uptime)
started=$(date +%s)
for ((round = 0; round < rounds; ++round)); do
  for ((k = 0; k < 3; ++k)); do
    mode=${modes[(round + k) % 3]}
    batch "$mode" whole "$connections"
    batch "$mode" split "$split_connections" --split 1,100 --from-last
    batch "$mode" bytewise "$bytewise_connections" --bytewise --from-last
  done
done
elapsed=$(($(date +%s) - started))
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

reset_line=$(probe "${port[sni]}" blocked.test --count "$connections")
stop_process "$accept_pid"
stop_process "$sni_pid"

# The column of quantile Q of a mode and cutting, one value per round.
column() { field "$3" <"$work/$1.$2"; }
# Per round: the first file's values minus the second's.
minus() { paste -d' ' <(printf '%s\n' "$1") <(printf '%s\n' "$2") | awk '{ print $1 - $2 }'; }
# "min median" of one value per line.
min_median() {
  sort -g | awk '{ v[NR] = $1 }
    END {
      if (NR == 0) { print "- -"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%+.1f %+.1f\n", v[1], m
    }'
}
plain_median() { min_median | awk '{ printf "%.1f", $2 }'; }
added() {  # MODE CUTTING Q: "min median" of MODE's Q minus no consumer's, per round
  min_median < <(minus "$(column "$1" "$2" "$3")" "$(column none "$2" "$3")")
}
row() {  # LABEL "min median" "min median" TARGET
  read -r a_min a_med <<<"$2"
  read -r s_min s_med <<<"$3"
  printf '%-46s %12s %12s %12s %12s   %s\n' "$1" "$a_min" "$a_med" "$s_min" "$s_med" "$4"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
p() { field "$1" <<<"$2"; }

echo
echo "Website filter, network (release build, veth between namespaces, $(nproc) CPUs)"
printf '%-44s %14s %14s %14s   %s\n' "measure" "no filter" "diverter only" "sni-filter" "target"
printf '%-44s %14s %14s %14s   %s\n' "bulk upload to :443, iperf3 -t $seconds (Gbit/s)" \
  "${gbit[none]}" "${gbit[divert]}" "${gbit[sni]}" ">= 0.5 x no filter"
printf '%-44s %14s %14s %14s\n' "  ratio to no filter" "1.00" \
  "$(ratio "${gbit[divert]}" "${gbit[none]}")" "$(ratio "${gbit[sni]}" "${gbit[none]}")"
for q in p50 p99 max; do
  target=""
  [ $q = p99 ] && target="<= 2000"
  printf '%-44s %14s %14s %14s   %s\n' "blocked ClientHello to reset, $q (us)" "-" "-" \
    "$(p $q "$reset_line")" "$target"
done

echo
echo "New allowed connection, ClientHello to the server's first byte: time added to the"
echo "no-consumer batch of the same round (us), minimum and median across $rounds rounds"
printf '%-46s %25s %25s\n' "" "accept-at-once consumer" "sni-filter"
printf '%-46s %12s %12s %12s %12s   %s\n' "measure" "min" "median" "min" "median" "target"
for cutting in whole split bytewise; do
  case $cutting in
    whole) label="whole ClientHello" ;;
    split) label="in 3 pieces, from the last" ;;
    bytewise) label="1 byte per segment, from the last" ;;
  esac
  for q in p50 p99; do
    [ $cutting != whole ] && [ $q = p99 ] && continue
    row "$label, added $q" "$(added accept $cutting $q)" "$(added sni $cutting $q)" ""
  done
  # The filter's own share: its time minus the consumer's, per round.
  difference=$(minus "$(column sni $cutting p50)" "$(column accept $cutting p50)" | min_median)
  read -r d_min d_med <<<"$difference"
  printf '%-46s %12s %12s %12s %12s   %s\n' "  sni-filter minus consumer, p50" "" "" \
    "$d_min" "$d_med" "<= +10"
done
echo
echo "absolute p50 (us), median across rounds:"
for cutting in whole split bytewise; do
  printf '  %-10s no consumer %8s   consumer %8s   sni-filter %8s\n' "$cutting" \
    "$(column none $cutting p50 | plain_median)" "$(column accept $cutting p50 | plain_median)" \
    "$(column sni $cutting p50 | plain_median)"
done
# The consumers' own time on a CPU (the kernel's work on their verdicts
# included), which the machine's load moves little: the filter's minus the
# consumer's is the filter's own work.
echo
echo "time on a CPU per connection (us), all rounds: the consumer's process, sni-filter's"
echo "capture thread"
declare -A count_of=([whole]=$connections [split]=$split_connections [bytewise]=$bytewise_connections)
for cutting in whole split bytewise; do
  awk -v c="$cutting" -v a="${cpu_ns[accept.$cutting]:-0}" -v f="${cpu_ns[sni.$cutting]:-0}" \
    -v n=$((rounds * ${count_of[$cutting]})) \
    'BEGIN { printf "  %-10s consumer %8.1f   sni-filter %8.1f   sni-filter minus consumer %+8.1f\n",
             c, a / n / 1000, f / n / 1000, (f - a) / n / 1000 }'
done
echo
echo "rounds: $rounds in ${elapsed} s; per round and mode: $connections whole, $split_connections" \
  "in 3 pieces, $bytewise_connections bytewise"
echo "load average (1, 5, 15 min): $load_before before the rounds, $load_after after"
echo "uptime: $uptime_before"
unfinished=$(cat "$work"/*.whole "$work"/*.split "$work"/*.bytewise |
  awk '{ t += $8 + $10 } END { print t + 0 }')
echo "connections of the rounds that timed out or failed: $unfinished"
echo "blocked, sni-filter: $reset_line"
