# Sourced by the Wine tests that make windows: a fresh Wine prefix in a work
# folder of its own, set to Wine's display-less graphics driver (without an
# X display the default driver makes no window at all), removed with its
# wine server on exit. Gives `work` and WINEPREFIX; exits 1 when the prefix
# cannot be made.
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
# Kept to this prefix: other tests' prefixes keep the default driver.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
