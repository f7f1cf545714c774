#!/usr/bin/env bash
# Resident memory of `monitor` over a long run: two monitored children logged
# on (one at the console, one remote) with limits they never reach, and the
# local cloud reachable. Prints VmRSS at each simulated hour, with the cloud
# calls so far, then the growth from the first hour to the last. Measures and
# asserts nothing else.
#   monitor_soak.sh [BIN_DIR]    (default build/bin: monitor, simctl,
#                                 cloud-gateway, cloudctl; release build)
# Settings from the environment: HOURS (default 24); RATE, the simulated
# clock's rate: 0 (the default) steps it by monitor's own waits, so every
# simulated hour holds its 360 cycles and their cloud calls however loaded
# the machine is, and 24 hours take a few minutes; a rate above 0 runs that
# many simulated seconds per real second, and a loaded machine then fits
# fewer cycles into each hour. LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY:
# monitor's own (default: those of build/release/CMakeCache.txt).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/bin}
hours=${HOURS:-24}
rate=${RATE:-0}
cache=build/release/CMakeCache.txt

die() { echo "monitor_soak: $*" >&2; exit 1; }
for tool in monitor simctl cloud-gateway cloudctl; do
  [ -x "$bin/$tool" ] || die "$bin/$tool is not built (make build)"
done
command -v jq >/dev/null || die "jq is needed (tools/install_deps.sh installs it)"
setting() { sed -n "s/^$1:STRING=//p" "$cache" 2>/dev/null; }
export LOCAL_CLOUD_PROJECT=${LOCAL_CLOUD_PROJECT:-$(setting PARENTAL_PROJECT_ID)}
export LOCAL_CLOUD_API_KEY=${LOCAL_CLOUD_API_KEY:-$(setting PARENTAL_FIREBASE_API_KEY)}
[ -n "$LOCAL_CLOUD_PROJECT" ] && [ -n "$LOCAL_CLOUD_API_KEY" ] ||
  die "set LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY to monitor's own, or build release"

work=$(mktemp -d /tmp/parental-soak-XXXXXX)
monitor_pid=
cleanup() {
  set +e
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  tools/cloud/local_cloud.sh stop "$work/cloud" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir -p "$work/cloud" "$work/data"
tools/cloud/local_cloud.sh start "$work/cloud" "$bin/cloud-gateway" >/dev/null ||
  die "the local cloud did not start"
# shellcheck disable=SC1091
source "$work/cloud/env"
export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
start="2026-03-02 06:00:00"
"$bin/simctl" init --start "$start" --rate 0 >/dev/null
for child in ana bia; do "$bin/simctl" add-account "$child" >/dev/null; done

# The clock is stepped by monitor's waits until both children have their
# rules, so the soak's first hour starts with them in place.
"$bin/monitor" >"$work/monitor.log" 2>&1 &
monitor_pid=$!
eventually() {
  for _ in $(seq 600); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
eventually test -s "$PARENTAL_DATA_DIR/install_id.txt" || die "monitor made no PC code"
pc=$(cat "$PARENTAL_DATA_DIR/install_id.txt")
has_doc() { [ "$("$bin/cloudctl" get-doc "pcs/$pc/accounts/$1" | jq -r .username)" = "$1" ]; }
acknowledged() { [ "$("$bin/cloudctl" get-doc "pcs/$pc/accounts/$1" | jq -c .cloud_override)" = false ]; }
for child in ana bia; do
  eventually has_doc "$child" || die "no document for $child"
  "$bin/cloudctl" patch-doc "pcs/$pc/accounts/$child" \
    '{"cloud_override": true, "is_monitored": 1, "dns_filtering": 0,
      "limit_0": 1440, "limit_1": 1440, "limit_2": 1440, "limit_3": 1440,
      "limit_4": 1440, "limit_5": 1440, "limit_6": 1440}' >/dev/null
done
for child in ana bia; do eventually acknowledged "$child" || die "$child's rules were not taken in"; done
"$bin/simctl" logon ana >/dev/null
"$bin/simctl" logon bia --remote >/dev/null

epoch() { "$bin/simctl" clock | sed -n 's/^epoch //p'; }
rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$monitor_pid/status"; }
calls() { "$bin/cloudctl" requests | wc -l; }

origin=$(epoch)
[ "$rate" = 0 ] || "$bin/simctl" clock rate "$rate" >/dev/null
if [ "$rate" = 0 ]; then pace="the clock stepped by monitor's waits"; else pace="the clock at $rate times real speed"; fi
echo "monitor soak: $hours simulated hours, $pace, two children logged on"
echo "$(uptime)"
printf '%6s %10s %12s\n' hour VmRSS_kB cloud_calls
first=
last=
for ((hour = 1; hour <= hours; hour++)); do
  target=$(awk -v o="$origin" -v h="$hour" 'BEGIN { printf "%.0f", o + h * 3600 }')
  while awk -v now="$(epoch)" -v t="$target" 'BEGIN { exit !(now < t) }'; do
    kill -0 "$monitor_pid" 2>/dev/null || die "monitor ended: $(tail -n 5 "$work/monitor.log")"
    sleep 0.2
  done
  rss=$(rss_kb)
  printf '%6d %10d %12d\n' "$hour" "$rss" "$(calls)"
  [ -n "$first" ] || first=$rss
  last=$rss
done
grep -q "Erro crítico no loop de sync" "$work/monitor.log" &&
  echo "note: a sync pass failed during the soak (see the engine's log)"
if ((hours > 1)); then
  awk -v a="$first" -v b="$last" -v n=$((hours - 1)) \
    'BEGIN { printf "growth from hour 1 to hour %d: %d kB (%.1f kB per simulated hour)\n", n + 1, b - a, (b - a) / n }'
fi
