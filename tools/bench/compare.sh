#!/usr/bin/env bash
# This tree's code against BASELINE's (a commit; 84e3f75 unless given), with
# the same benchmark harness, this tree's tools/bench: BASELINE is checked
# out in a scratch git worktree outside the repository and built in the
# release configuration through tools/bench/baseline/, this tree by
# `cmake --preset release`. Then ROUNDS rounds (5 unless set), each running
# both builds one after the other, in alternating order: the engine cycle on
# real files (9 accounts and 2 sessions; the same with 1,000 and 1,000,000
# blocked domains; the cloud sync against the local cloud where the emulator
# is installed), its instructions (the processor's counter, or callgrind's
# where the kernel refuses it), `monitor`'s resident memory with 1,000 and
# 1,000,000 domains, `sni-filter`'s peak while loading 1,000,000 (as root),
# and the filter's packet path. Prints each figure's minimum and median for
# both, the ratio of the medians, the goal, and /proc/loadavg before and
# after.
#
#   tools/bench/compare.sh [BASELINE]
#
# Settings from the environment: ROUNDS, CYCLES (engine cycles per run, 300),
# JOBS (build jobs, 4), KEEP=1 keeps the scratch folder and its worktrees,
# NEW=COMMIT measures that commit's code, built like the baseline's, in
# place of this tree's (a branch not merged yet).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
baseline=${1:-84e3f75}
rounds=${ROUNDS:-5}
cycles=${CYCLES:-300}
jobs=${JOBS:-4}
cd "$root"
commit=$(git rev-parse --verify "$baseline^{commit}")

scratch=$(mktemp -d /tmp/parental-bench-compare-XXXXXX)
cleanup() {
  if [ "${KEEP:-0}" = 1 ]; then
    echo "kept $scratch"
    return
  fi
  git -C "$root" worktree remove --force "$scratch/src" >/dev/null 2>&1 || true
  git -C "$root" worktree remove --force "$scratch/new/src" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# What the rounds run, built alone so that a benchmark they do not run never
# has to fit another commit's interfaces.
targets=(engine_cycle_benchmark request_name_benchmark monitor simctl sni-filter cloud-gateway)
# COMMIT's code with this tree's benchmarks, in DIR/src, DIR/build and DIR/bin.
build_commit() {
  git worktree add --detach "$2/src" "$1" >/dev/null 2>&1
  cmake -S tools/bench/baseline -B "$2/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPARENTAL_BASELINE_SOURCE="$2/src" -DPARENTAL_HARNESS_SOURCE="$root" \
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$2/bin" >"$2/configure.log" 2>&1 ||
    { tail -n 30 "$2/configure.log" >&2; exit 1; }
  cmake --build "$2/build" -j "$jobs" --target "${targets[@]}" >"$2/build.log" 2>&1 ||
    { tail -n 30 "$2/build.log" >&2; exit 1; }
}
echo "building baseline ${commit:0:9} in $scratch" >&2
build_commit "$commit" "$scratch"
if [ -n "${NEW:-}" ]; then
  new_commit=$(git rev-parse --verify "$NEW^{commit}")
  echo "building ${new_commit:0:9} in $scratch/new" >&2
  mkdir -p "$scratch/new"
  build_commit "$new_commit" "$scratch/new"
  new_bin=$scratch/new/bin
  new_name="${new_commit:0:9}"
else
  echo "building this tree" >&2
  cmake --preset release >"$scratch/configure-new.log" 2>&1 ||
    { tail -n 30 "$scratch/configure-new.log" >&2; exit 1; }
  cmake --build --preset release -j "$jobs" >"$scratch/build-new.log" 2>&1 ||
    { tail -n 30 "$scratch/build-new.log" >&2; exit 1; }
  new_bin=$root/build/bin
  new_name="this tree ($(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ', with changes'))"
fi
declare -A bins=([baseline]="$scratch/bin" [new]="$new_bin")

cloud=
if tools/cloud/local_cloud.sh check >/dev/null 2>&1; then cloud=yes; fi
results=$scratch/results
: >"$results"

# One build's figures for ROUND, as "ROUND BUILD NAME VALUE" lines.
record() { awk -v r="$1" -v b="$2" -v p="$3" '$1 == "figure" { print r, b, p $2, $3 }' >>"$results"; }

measure() {
  local round=$1 build=$2 bin=${bins[$2]} c
  for c in real/nine_accounts real/domains_1k real/domains_1m; do
    "$bin/engine_cycle_benchmark" --case "$c" --cycles "$cycles" | record "$round" "$build" "$c."
  done
  if [ -n "$cloud" ]; then
    tools/bench/with_local_cloud.sh "$bin" "$bin/engine_cycle_benchmark" --case real/nine_accounts \
      --cycles "$cycles" --cloud | record "$round" "$build" "cloud/real/nine_accounts."
  fi
  if ! "$bin/engine_cycle_benchmark" --case real/nine_accounts --cycles 1 --changes 0 |
    grep -q '^figure instructions '; then
    tools/bench/cycle_instructions.sh "$bin" real/nine_accounts | record "$round" "$build" "real/nine_accounts.callgrind_"
  fi
  tools/bench/monitor_memory.sh "$bin" "1000 1000000" | record "$round" "$build" ""
  tools/bench/blocked_set_memory.sh "$bin" 1000000 0 | record "$round" "$build" ""
  "$bin/request_name_benchmark" --benchmark_filter='^packet_path' --benchmark_min_time=0.2 \
    --benchmark_out="$scratch/packets.json" --benchmark_out_format=json >/dev/null 2>&1
  # A cut the filter lets through unjudged is an error of its case: judged 0.
  jq -r '.benchmarks[] | select(.run_type == "iteration") |
    if .error_occurred then "figure \(.name).judged 0 -" else
    "figure \(.name).judged 1 -", "figure \(.name).ns \(.real_time) ns",
    "figure \(.name).allocs \(.allocs_per_request) /request" end' \
    "$scratch/packets.json" | record "$round" "$build" ""
}

load_before=$(cat /proc/loadavg)
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  if ((round % 2)); then order=(baseline new); else order=(new baseline); fi
  for build in "${order[@]}"; do measure "$round" "$build"; done
done
load_after=$(cat /proc/loadavg)

# The ratios each goal is stated in, from the figures of the same round.
awk '
  { v[$1 " " $2 " " $3] = $4; rounds[$1] = 1; builds[$2] = 1 }
  END {
    for (r in rounds) for (b in builds) {
      k = r " " b " "
      if ((k "real/domains_1k.cpu_us") in v && v[k "real/domains_1k.cpu_us"] > 0)
        print r, b, "domains_1m_over_1k.cpu", v[k "real/domains_1m.cpu_us"] / v[k "real/domains_1k.cpu_us"]
      split("300 1800", sizes, " ")
      split("two_segments second_first", cuts, " ")
      for (i in sizes) for (j in cuts) {
        w = k "packet_path/whole_" sizes[i] ".ns"
        s = k "packet_path/" cuts[j] "_" sizes[i] ".ns"
        if (w in v && s in v && v[w] > 0)
          print r, b, "packet_path/" cuts[j] "_" sizes[i] ".over_whole", v[s] / v[w]
      }
    }
  }' "$results" >>"$results"

goal() {
  case $1 in
    real/nine_accounts.instructions | real/nine_accounts.callgrind_instructions) echo "ratio at most 0.25" ;;
    domains_1m_over_1k.cpu) echo "at most 1.2" ;;
    monitor_rss_1000000_domains_MB) echo "at most 56 MB" ;;
    sni_filter_peak_MB) echo "at most 48 MB" ;;
    packet_path/*.allocs) echo "0" ;;
    packet_path/*.judged) echo "1" ;;
    packet_path/*.over_whole) echo "at most 4" ;;
    *) echo "" ;;
  esac
}

echo
echo "baseline ${commit:0:9} against $new_name, $rounds rounds in alternating order, $cycles engine cycles a run"
echo "load before: $load_before"
echo "load after:  $load_after"
[ -n "$cloud" ] || echo "cloud sync: skipped (no Firestore emulator)"
printf '%-48s %23s %23s %7s  %s\n' figure "baseline min / median" "new min / median" ratio goal
# The minimum and the median (of an even count, the mean of the middle two).
stats() {
  sort -g | awk '{ v[NR] = $1 }
    END { if (NR) printf "%s %s", v[1], NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The task lists and process reads per cycle are left to `make bench`.
for name in $(awk '$3 !~ /\.(process_reads|process_lists|tasklists)$/ { print $3 }' "$results" | sort -u); do
  read -r old_min old_median < <(awk -v n="$name" '$2 == "baseline" && $3 == n { print $4 }' "$results" | stats; echo)
  read -r new_min new_median < <(awk -v n="$name" '$2 == "new" && $3 == n { print $4 }' "$results" | stats; echo)
  ratio=$(awk -v a="${old_median:-}" -v b="${new_median:-}" 'BEGIN { if (a != "" && b != "" && a != 0) printf "%.3f", b / a; else print "-" }')
  printf '%-48s %11.4g / %-9.4g %11.4g / %-9.4g %7s  %s\n' "$name" "${old_min:-0}" "${old_median:-0}" \
    "${new_min:-0}" "${new_median:-0}" "$ratio" "$(goal "$name")"
done
