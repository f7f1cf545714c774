#!/usr/bin/env bash
# Runs win32_tray_window_test.exe (the QR window and the tray icon's window)
# in a Wine prefix of its own whose graphics driver is Wine's display-less
# one: without an X display the default driver makes no window at all.
# Usage: win32_tray_window_test.sh TEST_EXE
set -euo pipefail
test_exe=$1
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir -p "$WINEPREFIX"
if ! wineboot --init >"$work/wineboot.log" 2>&1; then
  echo "the Wine prefix was not made: $(tail -n 5 "$work/wineboot.log")" >&2
  exit 1
fi
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
wine "$test_exe"
