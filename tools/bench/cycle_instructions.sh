#!/usr/bin/env bash
# User-space instructions per steady engine cycle, counted by callgrind, for
# machines whose kernel refuses the processor's counter: the same case run
# for FEW and for MANY cycles (20 and 120 unless given), and the difference
# of the two counts over the difference of the cycles, so the start-up, the
# set-up and the end cancel out. Threads beside the cycle are counted too.
# Prints "figure instructions N /cycle".
#
#   tools/bench/cycle_instructions.sh BIN_DIR DISK/LOAD [FEW] [MANY] [-- MORE_ARGS...]
set -euo pipefail
bin=$(cd "${1:?usage: $0 BIN_DIR DISK/LOAD [FEW] [MANY]}" && pwd)
case_name=${2:?usage: $0 BIN_DIR DISK/LOAD [FEW] [MANY]}
few=${3:-20}
many=${4:-120}
shift $(($# < 4 ? $# : 4))
[ "${1:-}" = "--" ] && shift
command -v valgrind >/dev/null || { echo "valgrind is needed (tools/install_deps.sh installs it)" >&2; exit 1; }
[ "$many" -gt "$few" ] || { echo "MANY must be more than FEW" >&2; exit 2; }

work=$(mktemp -d /tmp/parental-callgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT
extra=("$@")
count_cycles() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out.$1" \
    "$bin/engine_cycle_benchmark" --case "$case_name" --cycles "$1" --changes 0 "${extra[@]}" \
    >"$work/log.$1" 2>&1 || { cat "$work/log.$1" >&2; exit 1; }
  awk '/^totals:/ {print $2}' "$work/out.$1"
}
a=$(count_cycles "$few")
b=$(count_cycles "$many")
echo "figure instructions $(((b - a) / (many - few))) /cycle"
