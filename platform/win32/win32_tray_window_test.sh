#!/usr/bin/env bash
# Runs win32_tray_window_test.exe (the QR window and the tray icon's window)
# in a Wine prefix of its own with Wine's display-less graphics driver.
# Usage: win32_tray_window_test.sh TEST_EXE
set -euo pipefail
test_exe=$1
# shellcheck source=tests/windows/displayless_wine_prefix.sh
source "$(dirname "$0")/../../tests/windows/displayless_wine_prefix.sh"
wine "$test_exe"
