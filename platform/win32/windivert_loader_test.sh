#!/usr/bin/env bash
# WinDivert.dll is taken only from the folder that holds the program. Runs
# the suites of a test program under Wine, each in the folder it needs:
# WinDivertAbsent* in its build folder, with the stand-in only in the current
# folder and on PATH; WinDivertStandIn* in a folder of its own beside the
# whole stand-in; WinDivertIncomplete* beside each stand-in that lacks a call.
#   windivert_loader_test.sh TEST_EXE STAND_IN_DLL [CALL=LACKING_STAND_IN_DLL...]
set -euo pipefail
: "${WINEPREFIX:?run under tools/windows/run_wine_tests.sh, which sets the Wine prefix}"
test_exe=$1
stand_in=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the test program under Wine; a filter that matches no test fails.
run_suite() {
  local output
  output=$(wine "$@" 2>&1) || { echo "$output"; return 1; }
  echo "$output"
  grep -q '^\[  PASSED  \] [1-9]' <<<"$output" || { echo "FAIL: no test ran: $*"; return 1; }
}

if [ -e "$(dirname "$test_exe")/WinDivert.dll" ]; then
  echo "FAIL: a WinDivert.dll lies beside $test_exe"
  exit 1
fi
stand_in_folder=$(cd "$(dirname "$stand_in")" && pwd)
(cd "$stand_in_folder" &&
  WINEPATH=$(winepath -w "$stand_in_folder") PARENTAL_TEST_STAND_IN_ON_SEARCH_PATH=1 \
    run_suite "$test_exe" --gtest_filter='WinDivertAbsent*')

mkdir "$work/beside"
cp "$test_exe" "$stand_in" "$work/beside/"
run_suite "$work/beside/$(basename "$test_exe")" --gtest_filter='WinDivertStandIn*'

for lacking in "$@"; do
  call=${lacking%%=*}
  mkdir "$work/$call"
  cp "$test_exe" "$work/$call/"
  cp "${lacking#*=}" "$work/$call/WinDivert.dll"
  PARENTAL_TEST_MISSING_EXPORT=$call run_suite "$work/$call/$(basename "$test_exe")" \
    --gtest_filter='WinDivertIncomplete*'
done
