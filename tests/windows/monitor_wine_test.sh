#!/usr/bin/env bash
# monitor.exe as a parent's PC first meets it: started under Wine in a fresh
# prefix, whose C:\ProgramData\Parental is a new, empty data folder, with the
# local cloud reachable and its test authority in the prefix's ROOT store. It
# must print its start lines, create the database with every table, save the
# PC code, write the PC's document in the cloud and, at its first cycle's end,
# the empty names file for the tray.
# Usage: monitor_wine_test.sh MONITOR_TEST_ENDPOINTS_EXE TRUST_TEST_CA_EXE CLOUD_GATEWAY CLOUDCTL
# with LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY set to monitor's own.
set -euo pipefail
monitor=$1
trust=$2
gateway=$3
cloudctl=$4
local_cloud=$(cd "$(dirname "$0")" && pwd)/../../tools/cloud/local_cloud.sh

fail() {
  echo "FAIL: $*"
  for log in "$work/monitor.out" "$data/monitor_stdout.log" "$work/monitor.err" \
    "$data/monitor_stderr.log"; do
    [ -s "$log" ] && { echo "--- $log:"; tail -n 30 "$log"; }
  done
  exit 1
}
for tool in "$gateway" "$cloudctl"; do
  [ -x "$tool" ] || { echo "FAIL: $tool is missing: build the Linux tools first (make debug)"; exit 1; }
done
command -v jq >/dev/null || { echo "FAIL: jq is needed (tools/install_deps.sh installs it)"; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
data=$WINEPREFIX/drive_c/ProgramData/Parental
monitor_pid=
cleanup() {
  set +e
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  bash "$local_cloud" stop "$work/cloud"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Retries the command until it succeeds, for up to 60 s; fails at once when
# monitor has ended.
eventually() {
  for _ in $(seq 600); do
    "$@" >/dev/null 2>&1 && return 0
    [ -z "$monitor_pid" ] || kill -0 "$monitor_pid" 2>/dev/null || fail "monitor ended"
    sleep 0.1
  done
  return 1
}

# The new prefix and the local cloud start side by side.
mkdir -p "$WINEPREFIX"
wineboot --init >"$work/wineboot.log" 2>&1 &
wineboot_pid=$!
mkdir -p "$work/cloud"
bash "$local_cloud" start "$work/cloud" "$gateway" >/dev/null || fail "the local cloud did not start"
wait "$wineboot_pid" || fail "the Wine prefix was not made: $(tail -n 5 "$work/wineboot.log")"
# shellcheck disable=SC1091
source "$work/cloud/env"
# Wine checks a server's name only against the DNS names of its certificate,
# so the gateway (certified for 127.0.0.1 and localhost) is reached by name.
for name in PARENTAL_FUNCTIONS_ENDPOINT PARENTAL_AUTH_ENDPOINT PARENTAL_SECURE_TOKEN_ENDPOINT \
  PARENTAL_FIRESTORE_ENDPOINT; do
  export "$name=${!name/\/\/127.0.0.1:/\/\/localhost:}"
done
unset PARENTAL_CA_FILE  # trust comes from the ROOT store on Windows
wine "$trust" add "Z:$work/cloud/ca.pem" || fail "the test authority was not added to the ROOT store"
[ ! -e "$data" ] || fail "the fresh prefix already has a data folder"

wine "$monitor" >"$work/monitor.out" 2>"$work/monitor.err" &
monitor_pid=$!

# The start lines reach standard output, or the log file when Wine gives the
# program none.
started() {
  grep -qxF "Motor de Controlo iniciado..." "$work/monitor.out" "$data/monitor_stdout.log" 2>/dev/null
}
eventually started || fail "no start lines"
output=$work/monitor.out
grep -qxF "Motor de Controlo iniciado..." "$output" || output=$data/monitor_stdout.log
# The log and the files say C:\ProgramData\Parental (any casing Wine gives it).
# Wine's LsaRemoveAccountRights succeeds without changing anything.
for line in "Base de dados: C:\\ProgramData\\Parental\\parental_control.db" \
  "Direito de mudar o fuso horário retirado aos Utilizadores (só administradores o podem mudar)." \
  "Tabelas SQL verificadas e preparadas com sucesso." "Migrações da BD verificadas."; do
  eventually grep -qixF "$line" "$output" || fail "no line '$line'"
done

eventually test -s "$data/install_id.txt" || fail "no PC code"
pc=$(cat "$data/install_id.txt")
[[ $pc =~ ^[0-9a-f]{16}$ ]] || fail "not a PC code: '$pc'"
grep -qxF "[CloudSync] Código de instalação deste PC (usa isto no painel em 'Associar PC'): $pc" \
  "$output" || fail "the PC code was not shown"

tables() {
  sqlite3 -cmd ".timeout 5000" "$data/parental_control.db" \
    "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master
     WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY name)"
}
expected_tables="app_daily_usage app_rules app_usage_log blocked_sites daily_usage global_settings school_hours seen_apps user_schedules users"
has_schema() { [ "$(tables)" = "$expected_tables" ]; }
eventually has_schema || fail "tables: $(tables)"
# In the write-ahead-log format: the log and its index lie beside the open file.
for beside in wal shm; do
  [ -e "$data/parental_control.db-$beside" ] || fail "no -$beside file beside the database"
done

synced() { [ "$("$cloudctl" get-doc "pcs/$pc" | jq -r .monitor_version)" != null ]; }
eventually synced || fail "the PC's document did not reach the cloud: $("$cloudctl" requests | tail -n 5)"
! grep -q "Erro crítico no loop de sync" "$output" || fail "a sync failed"
# The first cycle's end writes the names file for the tray; nobody is monitored.
eventually test -e "$data/monitored_accounts.txt" || fail "no names file"
[ ! -s "$data/monitored_accounts.txt" ] || fail "names: $(cat "$data/monitored_accounts.txt")"
kill -0 "$monitor_pid" 2>/dev/null || fail "monitor ended"
echo "PASS (start lines read from $output)"
