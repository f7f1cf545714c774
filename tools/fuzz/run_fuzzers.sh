#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target over a scratch copy of
# its seed corpus, all targets at once, so the repository is left as it was.
#
# Usage: tools/fuzz/run_fuzzers.sh brief|long [SECONDS] [TARGET...]
#   brief  10 s per target unless SECONDS is given (make fuzz-brief, part of make test)
#   long   600 s per target unless SECONDS is given (make fuzz)
#   TARGET runs only the named targets; all of them by default.
# PARENTAL_FUZZ_BUILD_DIR replaces the build folder build/fuzz.
#
# A crash, leak, timeout or broken invariant fails the run: the message names
# the target and the input that caused it, kept under <build>/fuzz-artifacts/.
set -euo pipefail

usage() {
  echo "usage: $0 brief|long [SECONDS] [TARGET...]" >&2
  exit 2
}

case "${1:-}" in
  brief) seconds=10 ;;
  long) seconds=600 ;;
  *) usage ;;
esac
shift
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
[ "$seconds" -gt 0 ] || usage
chosen=("$@")

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PARENTAL_FUZZ_BUILD_DIR:-$repo/build/fuzz}"
cd "$repo"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build" --target "${chosen[@]:-parental_fuzzers}" -- --quiet

manifest="$build/fuzz_targets.txt"
[ -s "$manifest" ] || {
  echo "run_fuzzers: no fuzz targets listed in $manifest" >&2
  exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

names=()
binaries=()
pids=()
while IFS=$'\t' read -r name binary corpus; do
  [ -n "$name" ] || continue
  if [ ${#chosen[@]} -gt 0 ] && [[ " ${chosen[*]} " != *" $name "* ]]; then continue; fi
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  if [ -d "$corpus" ]; then cp -R "$corpus/." "$work/$name/corpus/"; fi
  (
    cd "$work/$name"
    exec "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/$name/artifacts/" corpus
  ) >"$work/$name/log" 2>&1 &
  names+=("$name")
  binaries+=("$binary")
  pids+=("$!")
done <"$manifest"
[ ${#names[@]} -gt 0 ] || {
  echo "run_fuzzers: none of ${chosen[*]} is listed in $manifest" >&2
  exit 1
}
echo "run_fuzzers: ${names[*]} for ${seconds} s each"

failed=()
for i in "${!names[@]}"; do
  name="${names[$i]}"
  log="$work/$name/log"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "fuzz $name: passed, ${runs:-?} inputs"
    continue
  fi
  failed+=("$name")
  kept="$build/fuzz-artifacts/$name"
  rm -rf "$kept"
  mkdir -p "$kept"
  artifacts=()
  for file in "$work/$name/artifacts/"*; do
    [ -e "$file" ] || continue
    cp "$file" "$kept/"
    artifacts+=("$kept/$(basename "$file")")
  done
  cp "$log" "$kept/log.txt"
  echo "FUZZ FAILURE in $name" >&2
  grep -E '^(==[0-9]+==ERROR|SUMMARY|invariant broken|.*runtime error)' "$log" | head -5 >&2 || true
  if [ ${#artifacts[@]} -eq 0 ]; then
    echo "  no artifact written; full log: $kept/log.txt" >&2
  else
    for artifact in "${artifacts[@]}"; do
      echo "  artifact: $artifact" >&2
      echo "  reproduce: ${binaries[$i]} $artifact" >&2
    done
    echo "  full log: $kept/log.txt" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run_fuzzers: failed: ${failed[*]}" >&2
  exit 1
fi
