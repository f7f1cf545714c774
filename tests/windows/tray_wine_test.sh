#!/usr/bin/env bash
# tray.exe as built, in a fresh Wine prefix set to Wine's display-less
# graphics driver: with no database it ends after its start line; with one it
# declares DPI awareness, builds its icon's window, and, as that driver has no
# notification area, warns of the refused icon and goes on trying (for two
# minutes, which the test does not wait for); in an account that the
# monitored-accounts file lists it ends after its start line.
#   tray_wine_test.sh TRAY_EXE
set -euo pipefail
tray_exe=$1
# shellcheck source=tests/windows/displayless_wine_prefix.sh
source "$(dirname "$0")/displayless_wine_prefix.sh"
data=$WINEPREFIX/drive_c/ProgramData/Parental
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

run_tray() {
  timeout 60 wine "$tray_exe" >"$work/out" 2>"$work/err" || fail "tray.exe ended with $?: $(cat "$work/err")"
  tr -d '\r' <"$work/out"
}

out=$(run_tray)
[[ $out =~ ^\[Tray\]\ Arrancado\ para\ a\ conta\ \'[^\']*\'\ \(monitorizada=False\)\.$ ]] ||
  fail "without a database: $out"

user=${out#*\'}
user=${user%%\'*}
[ -n "$user" ] || fail "the start line names no account: $out"

mkdir -p "$data"
: >"$data/parental_control.db"
wine "$tray_exe" >"$work/out" 2>"$work/err" &
tray_pid=$!
expected="[Tray] Aviso: a área de notificação recusou o ícone (Shell_NotifyIconW(NIM_ADD): "
warned() { [[ $(tr -d '\r' <"$work/out" | sed -n 2p) == "$expected"*"); nova tentativa durante 2 minutos." ]]; }
for _ in $(seq 600); do
  warned && break
  kill -0 "$tray_pid" 2>/dev/null || break
  sleep 0.1
done
warned || fail "with a database: $(cat "$work/out")"
kill -0 "$tray_pid" 2>/dev/null || fail "tray.exe did not go on trying: $(cat "$work/out")"
kill "$tray_pid"
wait "$tray_pid" || true
[[ $(tr -d '\r' <"$work/out" | wc -l) -eq 2 ]] || fail "more than two lines: $(cat "$work/out")"

# The names file lists the account with its ASCII letters in capitals, with CRLF.
printf 'pai\r\n%s\r\n' "$(LC_ALL=C tr a-z A-Z <<<"$user")" >"$data/monitored_accounts.txt"
out=$(run_tray)
[ "$out" = "[Tray] Arrancado para a conta '$user' (monitorizada=True)." ] ||
  fail "with the account listed: $out"
echo "tray.exe: start line alone without a database or in a listed account; the refused icon warned of otherwise"
