#!/usr/bin/env bash
# The agent's demo, in about a minute and a half: `monitor` runs against a
# simulated PC whose clock goes 30 times faster than real time, and against
# the local cloud (the Firestore emulator behind our HTTPS gateway), where
# `cloudctl` plays the parents' panel. The panel makes Ana a monitored
# account with 10 minutes for Mondays and blocks a site; the engine takes the
# rules in. Ana logs on and is counted; the panel grants 5 extra minutes,
# which the engine shows; at the limit she is disconnected, and the cloud
# holds her minutes, her history and is_time_up. Last, the tray runs in her
# father's account on an X display: a double click on its icon opens the QR
# window, whose screenshot's code is read back.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
cache=build/release/CMakeCache.txt

work=$(mktemp -d /tmp/parental-demo-XXXXXX)
export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
mkdir -p "$PARENTAL_DATA_DIR" "$work/cloud"
log=$PARENTAL_DATA_DIR/monitor.log
db=$PARENTAL_DATA_DIR/parental_control.db
monitor_pid=
desktop_pids=()
cleanup() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null; done
  tools/cloud/local_cloud.sh stop "$work/cloud" >/dev/null 2>&1
  true
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
# Waits up to a minute for the engine's log to hold a line matching `pattern`.
wait_for_line() {
  for _ in $(seq 600); do
    grep -qE "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  return 1
}
setting() { sed -n "s/^$1:STRING=//p" "$cache"; }

step "The local cloud: the document store and the HTTPS gateway, with a test certificate authority"
LOCAL_CLOUD_PROJECT=$(setting PARENTAL_PROJECT_ID) LOCAL_CLOUD_API_KEY=$(setting PARENTAL_FIREBASE_API_KEY) \
  tools/cloud/local_cloud.sh start "$work/cloud" "$bin/cloud-gateway"
# shellcheck disable=SC1091
source "$work/cloud/env"
panel() { "$bin/cloudctl" "$@"; }

step "A simulated PC at Monday 2026-03-02 15:00, its clock 30 times faster than real time"
"$bin/simctl" init --start "2026-03-02 15:00:00" --rate 30
"$bin/simctl" add-account ana --full-name "Ana Silva"
"$bin/simctl" add-account pai --full-name "Pedro Silva"

step "monitor starts, settles the PC's code and gives each account its document in the cloud"
"$bin/monitor" >"$log" 2>&1 &
monitor_pid=$!
wait_for_line "^\[CloudSync\] Código de instalação"
pc=$(cat "$PARENTAL_DATA_DIR/install_id.txt")
account=pcs/$pc/accounts/ana
for _ in $(seq 100); do [ "$(panel get-doc "$account")" != null ] && break; sleep 0.1; done
panel get-doc "$account" | jq -c '{username, full_name, is_monitored, limit_0, cloud_override}'

step "The panel makes Ana monitored, with 10 minutes on Mondays, and blocks youtube.com"
panel patch-doc "$account" '{"cloud_override": true, "is_monitored": 1, "limit_0": 10,
  "dns_filtering": 0, "blocked_sites": ["youtube.com"]}' >/dev/null
wait_for_line "A receber novas regras da Cloud para a conta: ana"
sleep 0.5
sqlite3 -cmd ".timeout 5000" "$db" "SELECT username, is_monitored, limit_0 FROM users WHERE username = 'ana';
  SELECT 'blocked: ' || domain FROM blocked_sites JOIN users ON users.id = user_id WHERE username = 'ana'"
echo "cloud_override now: $(panel get-doc "$account" | jq -c .cloud_override)"

step "Ana logs on and is counted"
"$bin/simctl" logon ana >/dev/null
wait_for_line "Conta monitorizada: ana -> 3/10 min"

step "The panel grants her 5 extra minutes for today"
panel patch-doc "$account" '{"cloud_override": true, "extra_time_minutes": 5,
  "panel_grant_date": "2026-03-02"}' >/dev/null
wait_for_line "Conta monitorizada: ana -> [0-9]+/15 min"
wait_for_line "LIMITE ATINGIDO PARA 'ana'"
sleep 1
kill "$monitor_pid"
wait "$monitor_pid" 2>/dev/null || true
monitor_pid=

step "The engine's log (the schema check's two lines of every cycle left out)"
grep -v -e '^Tabelas SQL verificadas' -e '^Migrações da BD verificadas' "$log"
step "What the PC saw, in simulated time (the per-cycle power request left out)"
"$bin/simctl" actions | grep -v '"kind":"set_thread_execution_state"'
step "What the cloud holds for Ana now"
panel get-doc "$account" | jq -c '{used_minutes, daily_history, is_time_up, extra_time_minutes, blocked_sites}'

step "The tray in Pedro's account, on an X display (Xvfb) with trayer as the notification area"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Waits up to 30 s for a command to succeed.
wait_for() {
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  echo "timed out waiting for: $*" >&2
  return 1
}
Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>/dev/null &
desktop_pids+=($!)
wait_for test -s "$work/display"
export DISPLAY=:$(cat "$work/display")
trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  >/dev/null 2>&1 &
desktop_pids+=($!)
wait_for xdotool search --onlyvisible --classname '^panel$' >/dev/null
USERNAME=pai "$bin/tray" >"$work/tray.log" 2>&1 &
desktop_pids+=($!)
icon() { xdotool search --onlyvisible --classname '^tray$' 2>/dev/null | head -1; }
has_icon() { [ -n "$(icon)" ]; }
wait_for has_icon
cat "$work/tray.log"
echo "a double click on the icon opens the QR window"
xdotool mousemove --window "$(icon)" 5 5 click --repeat 2 --delay 80 1
shown() { xdotool search --onlyvisible --name '^Quillmoor' >/dev/null 2>&1; }
wait_for shown
picture=$work/tray-qr-window.png
decoded() {
  import -window root "$picture" 2>/dev/null && address=$(zbarimg --quiet --raw "$picture" 2>/dev/null)
}
wait_for decoded
echo "the QR code in $picture reads: $address"

echo
echo "(files kept in $work)"
