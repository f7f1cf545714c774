#!/usr/bin/env bash
# tray.exe as built, in a fresh Wine prefix set to Wine's display-less
# graphics driver: with no database it ends after its start line; with one it
# declares DPI awareness, builds its icon's window, and, as that driver has no
# notification area, reports the refused icon and ends.
#   tray_wine_test.sh TRAY_EXE
set -euo pipefail
tray_exe=$1
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
data=$WINEPREFIX/drive_c/ProgramData/Parental
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
mkdir -p "$WINEPREFIX"
wineboot --init >"$work/wineboot.log" 2>&1 ||
  fail "the Wine prefix was not made: $(tail -n 5 "$work/wineboot.log")"
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w

run_tray() {
  timeout 60 wine "$tray_exe" >"$work/out" 2>"$work/err" || fail "tray.exe ended with $?: $(cat "$work/err")"
  tr -d '\r' <"$work/out"
}

out=$(run_tray)
[[ $out =~ ^\[Tray\]\ Arrancado\ para\ a\ conta\ \'[^\']*\'\ \(monitorizada=False\)\.$ ]] ||
  fail "without a database: $out"

mkdir -p "$data"
: >"$data/parental_control.db"
out=$(run_tray)
expected="[Tray] Erro ao mostrar o ícone: Shell_NotifyIconW(NIM_ADD): "
[[ $(sed -n 2p <<<"$out") == "$expected"?* ]] || fail "with a database: $out"
[[ $(wc -l <<<"$out") -eq 2 ]] || fail "more than two lines: $out"
echo "tray.exe: start line alone without a database; the refused icon reported with one"
