#!/usr/bin/env bash
# Writes the seeds of capture_session_fuzz: every request of the name parsers'
# corpora behind three cuttings (one byte per segment; pieces out of order,
# overlapping, with data from before the request and a retransmission; the
# same with the clock moving and a second connection's pieces between).
#
# Usage: tools/fuzz/session_seeds.sh   (run by capture_seeds.sh)
set -euo pipefail

corpus="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/corpus"
out="$corpus/capture_session_fuzz"
mkdir -p "$out"

u16() { printf "\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
# piece OFFSET LENGTH CLOCK_STEP FLAGS
piece() {
  u16 $(($1 & 65535))
  u16 $(($2 - 1))
  printf "\\x$(printf %02x "$3")\\x$(printf %02x "$4")"
}
byte_by_byte() {
  printf '\x2f'
  for i in $(seq 0 46); do piece "$i" 1 0 0; done
}
disordered() {
  printf '\x06'
  piece 0 10 0 0
  piece 50 200 0 0
  piece 10 40 0 0
  piece -20 30 0 0
  piece 0 60 0 2
  piece 200 1200 0 0
}
moving_clock() {
  printf '\x06'
  piece 0 1 0 0
  piece 5 20 10 1
  piece 1 30 10 2
  piece 0 40 20 1
  piece 100 2000 5 0
  piece 31 69 5 0
}

for source in "$corpus"/parse_sni_fuzz/*.bin "$corpus"/parse_http_host_fuzz/*.bin; do
  [ -e "$source" ] || continue
  case "$source" in
    */parse_http_host_fuzz/*) kind='\x02' ;;
    *) kind='\x00' ;;
  esac
  name="$(basename "$source" .bin)"
  for cutting in byte_by_byte disordered moving_clock; do
    {
      printf "$kind"
      printf '\xff\xff\xff\xf0'  # the sequence wraps within the request
      "$cutting"
      cat "$source"
    } >"$out/$name-${cutting//_/-}.bin"
  done
done
echo "capture_session_fuzz: $(ls "$out" | wc -l) seeds"
