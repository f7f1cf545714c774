#!/usr/bin/env bash
# Runs the real `tray` on an X display (Xvfb, 1280x800 at 96 DPI) with trayer
# as the notification area, over a data folder that the real `monitor` made on
# a shared simulated PC whose user language is Portuguese (Brazil), with a
# names file that lists "Child". In the monitored account "child" it ends at
# once without an icon; in the parent's account "pai" the icon appears, a
# single click opens nothing, a double click opens the QR window centred, its
# QR code decodes to the panel's address, the open-panel button hands that
# address to the shell (recorded by the simulated PC), the close button hides
# the window, a second double click brings it back centred, and the menu's
# last item, Quit, ends the program with 0. At 144 DPI the window is 1.5 times
# as large, and, with no PC code to read, its show-code button starts `monitor
# --setup` elevated (recorded by the simulated PC).
set -euo pipefail
tray=$1
monitor=$2
simctl=$3
panel_host=$4
here=$(cd "$(dirname "$0")" && pwd)

data=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
export PARENTAL_DATA_DIR=$data/data PARENTAL_SIM_DIR=$data/sim
export XDG_RUNTIME_DIR=$data/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Qt leaves libdbus's allocations to the process's end.
export LSAN_OPTIONS=suppressions=$here/tray_lsan.supp
# A cloud that refuses every connection at once.
export PARENTAL_FUNCTIONS_ENDPOINT=https://127.0.0.1:9 PARENTAL_AUTH_ENDPOINT=https://127.0.0.1:9 \
  PARENTAL_SECURE_TOKEN_ENDPOINT=https://127.0.0.1:9 PARENTAL_FIRESTORE_ENDPOINT=https://127.0.0.1:9

fail() {
  echo "FAIL: $*"
  for f in "$data"/*.out; do [ -f "$f" ] && { echo "--- $f:"; cat "$f"; }; done
  exit 1
}
# Runs the command until it succeeds, for up to `seconds`.
wait_until() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

for tool in Xvfb trayer xdotool xprop import zbarimg; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install_deps.sh installs it)"
done

# The data folder as monitor makes it, and the names of the monitored
# accounts as it lists them for Users to read.
"$simctl" init --start "2026-03-02 08:00:00" --rate 1
"$simctl" language --user 0x0416 >/dev/null
"$monitor" >"$data/monitor.out" 2>&1 &
monitor_pid=$!
pids+=("$monitor_pid")
made() { [ -f "$PARENTAL_DATA_DIR/parental_control.db" ] && [ -s "$PARENTAL_DATA_DIR/install_id.txt" ]; }
wait_until 60 made || fail "monitor made no database or PC code"
kill "$monitor_pid"
wait "$monitor_pid" 2>/dev/null || true
printf 'Child\r\n' >"$PARENTAL_DATA_DIR/monitored_accounts.txt"

# The display, on a free number that Xvfb picks itself, and the notification area.
Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$data/display" 2>"$data/xvfb.out" &
pids+=($!)
wait_until 30 test -s "$data/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$data/display")
trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  >"$data/trayer.out" 2>&1 &
pids+=($!)
wait_until 30 xdotool search --onlyvisible --classname '^panel$' >/dev/null ||
  fail "trayer did not start"

# A monitored account, named in other letter cases than its row: no icon.
start=$SECONDS
USERNAME=child timeout 60 "$tray" >"$data/child.out" 2>&1 || fail "tray in child's account failed"
[ $((SECONDS - start)) -lt 30 ] || fail "tray in child's account did not end at once"
[ "$(cat "$data/child.out")" = "[Tray] Arrancado para a conta 'child' (monitorizada=True)." ] ||
  fail "child's output"

# The parent's account.
USERNAME=pai "$tray" >"$data/pai.out" 2>&1 &
tray_pid=$!
pids+=("$tray_pid")
# Until a window opens, the program's only visible window is its icon.
icon_window() { xdotool search --onlyvisible --classname '^tray$' 2>/dev/null | head -1; }
has_icon() { [ -n "$(icon_window)" ]; }
wait_until 30 has_icon || fail "no icon in the notification area"
icon=$(icon_window)
grep -qx "\[Tray\] Arrancado para a conta 'pai' (monitorizada=False)." "$data/pai.out" ||
  fail "pai's start line"

title="Quillmoor no celular"
qr_window() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1; }
# True when the QR window stands where present() puts it on this screen.
centred() {
  local window WIDTH HEIGHT X Y
  window=$(qr_window)
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local y=$(((800 - HEIGHT) / 3))
  [ $y -ge 0 ] || y=0
  [ "$X" -eq $(((1280 - WIDTH) / 2)) ] && [ "$Y" -eq $y ]
}
double_click() { xdotool mousemove --window "$icon" 5 5 click --repeat 2 --delay 80 1; }

# A single click: the window must not appear in the next moments.
xdotool mousemove --window "$icon" 5 5 click 1
sleep 1.5
[ -z "$(qr_window)" ] || fail "a single click opened the window"

double_click
wait_until 30 centred || fail "a double click did not open the window centred"
window=$(qr_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
width_at_96=$WIDTH
# The window's picture, once painted, holds the panel's address as a QR code.
decoded() {
  import -window root "$data/screen.png" 2>/dev/null &&
    [ "$(zbarimg --quiet --raw "$data/screen.png" 2>/dev/null)" = "https://$panel_host" ]
}
wait_until 30 decoded || fail "the screenshot's QR code: $(zbarimg --quiet --raw "$data/screen.png" 2>&1)"

# The open-panel button, the first that takes the focus.
xdotool windowfocus --sync "$window"
xdotool key Tab space
opened() { "$simctl" actions --kind open_address | grep -qF "\"args\":[\"https://$panel_host\"]"; }
wait_until 30 opened || fail "the open-panel button did not open the panel"
[ -n "$(qr_window)" ] || fail "the window went away with the open-panel button"

# Moved away, then hidden by the close button at the footer's right edge.
at_10_10() {
  local WIDTH HEIGHT X Y
  eval "$(xdotool getwindowgeometry --shell "$(qr_window)")"
  [ "$X" -eq 10 ] && [ "$Y" -eq 10 ]
}
xdotool windowmove "$(qr_window)" 10 10
wait_until 30 at_10_10 || fail "the window could not be moved"
eval "$(xdotool getwindowgeometry --shell "$(qr_window)")"
xdotool mousemove --window "$(qr_window)" $((WIDTH - 30)) $((HEIGHT - 22)) click 1
hidden() { [ -z "$(qr_window)" ]; }
wait_until 30 hidden || fail "the close button did not hide the window"

double_click
wait_until 30 centred || fail "a second double click did not bring the window back centred"

# Quit, the menu's last item, from the keyboard once the menu is up.
tray_windows() { xdotool search --onlyvisible --classname '^tray$' 2>/dev/null | wc -l; }
windows_before=$(tray_windows)
menu_up() { [ "$(tray_windows)" -gt "$windows_before" ]; }
xdotool mousemove --window "$icon" 5 5 mousedown 3
wait_until 30 menu_up || fail "a right click opened no menu"
xdotool mouseup 3
xdotool key Up Return
tray_ended() { ! kill -0 "$tray_pid" 2>/dev/null; }
wait_until 30 tray_ended || fail "Quit did not end the program"
status=0
wait "$tray_pid" || status=$?
[ "$status" -eq 0 ] || fail "tray ended with $status"
! grep -q "Erro" "$data/pai.out" || fail "pai's output has an error"

# At the desktop's 144 DPI (Xft.dpi, what Qt reads as the logical DPI) the
# window's layout is 1.5 times as large, and it is centred again. Without a
# PC code to read, the footer's first button asks for the elevated setup.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t144\n'
rm "$PARENTAL_DATA_DIR/install_id.txt"
USERNAME=pai "$tray" >"$data/pai-144.out" 2>&1 &
tray_pid=$!
pids+=("$tray_pid")
wait_until 30 has_icon || fail "no icon at 144 DPI"
icon=$(icon_window)
double_click
wait_until 30 centred || fail "the window at 144 DPI is not centred"
eval "$(xdotool getwindowgeometry --shell "$(qr_window)")"
[ $((WIDTH * 10)) -ge $((width_at_96 * 14)) ] ||
  fail "the window at 144 DPI is $WIDTH pixels wide, at 96 DPI $width_at_96"
wait_until 30 decoded || fail "the QR code at 144 DPI"
xdotool windowfocus --sync "$(qr_window)"
xdotool key Tab space
elevated() { "$simctl" actions --kind run_elevated | grep -qF '"args":["monitor","--setup"]'; }
wait_until 30 elevated || fail "the show-code button did not start monitor --setup elevated"
[ "$("$simctl" actions --kind open_address | wc -l)" -eq 1 ] ||
  fail "the show-code button opened the panel"
! grep -q "Erro" "$data/pai-144.out" || fail "pai's output at 144 DPI has an error"
echo "tray system test passed"
