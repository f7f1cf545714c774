#!/usr/bin/env bash
# Memory of a block file of DOMAINS domains (1,000,000 unless given), of the
# form site{N}.blocked-example.com: loaded as sni-filter loads it now and as
# it did (build/bin/blocked_set_memory current|former), RUNS times each (5
# unless given; 0 leaves them out), with the minimum and the median of VmRSS
# and VmHWM; then, as root, the real sni-filter with that file, in a network namespace of its
# own so its queue rules touch nothing else: its resident size once loaded
# and its peak (VmHWM, which the load sets), beside the peak's goal.
#
#   tools/bench/blocked_set_memory.sh BIN_DIR [DOMAINS] [RUNS]
set -euo pipefail
bin=$(cd "${1:?usage: $0 BIN_DIR [DOMAINS] [RUNS]}" && pwd)
domains=${2:-1000000}
runs=${3:-5}

work=$(mktemp -d /tmp/parental-blocked-memory-XXXXXX)
ns=
filter_pid=
cleanup() {
  if [ -n "$filter_pid" ]; then kill "$filter_pid" 2>/dev/null || true; wait "$filter_pid" 2>/dev/null || true; fi
  if [ -n "$ns" ]; then ip netns del "$ns" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
list=$work/domains.txt
seq 0 $((domains - 1)) | sed 's/.*/site&.blocked-example.com/' >"$list"

mb() { echo "scale=1; $1 / 1024" | bc; }
# min and median of the numbers on standard input
summary() { sort -n | awk '{v[NR] = $1} END {printf "%s %s\n", v[1], v[int((NR + 1) / 2)]}'; }

echo "$domains domains ($(du -k "$list" | cut -f1) kB of text), $runs runs each"
modes=(current former)
[ "$runs" -gt 0 ] || modes=()
for mode in "${modes[@]}"; do
  : >"$work/rss"
  : >"$work/hwm"
  for _ in $(seq "$runs"); do
    out=$("$bin/blocked_set_memory" "$mode" "$list")
    awk '/^VmRSS:/ {print $2}' <<<"$out" >>"$work/rss"
    awk '/^VmHWM:/ {print $2}' <<<"$out" >>"$work/hwm"
  done
  read -r rss_min rss_median < <(summary <"$work/rss")
  read -r hwm_min hwm_median < <(summary <"$work/hwm")
  printf '%-8s VmRSS min %6.1f MB median %6.1f MB   VmHWM min %6.1f MB median %6.1f MB\n' "$mode" \
    "$(mb "$rss_min")" "$(mb "$rss_median")" "$(mb "$hwm_min")" "$(mb "$hwm_median")"
done

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null; then
  echo "sni-filter: skipped (needs root for a network namespace)"
  exit 0
fi
ns=parental-memory-$$
ip netns add "$ns"
ip -n "$ns" link set lo up
ip netns exec "$ns" "$bin/sni-filter" --block-file "$list" >"$work/filter.log" 2>&1 &
filter_pid=$!
for _ in $(seq 600); do
  grep -q "Ligado" "$work/filter.log" && break
  sleep 0.05
done
grep -q "Ligado" "$work/filter.log" || { echo "sni-filter did not start"; cat "$work/filter.log"; exit 1; }
status=$(cat "/proc/$filter_pid/status")
printf 'figure sni_filter_rss_MB %.1f MB\n' "$(mb "$(awk '/^VmRSS:/ {print $2}' <<<"$status")")"
printf 'figure sni_filter_peak_MB %.1f MB goal: at most 48 MB during the load of 1,000,000 domains\n' \
  "$(mb "$(awk '/^VmHWM:/ {print $2}' <<<"$status")")"
