#!/usr/bin/env bash
# The installer in one fresh Wine prefix: a silent install, a silent upgrade
# over it, a silent uninstall that keeps the data, a second install removed
# with /DELETEDATA, and an install whose task is refused. Wine's schtasks cannot register a task from XML,
# so system32's schtasks.exe, sc.exe and taskkill.exe are a recording
# stand-in: the test checks the task's definition file and the command lines
# each step ran, by their full paths.
#
# Usage: installer_wine_test.sh parental-setup.exe recording_tool.exe VERSION [WINDIVERT_DIR]
set -euo pipefail
setup=$1 recorder=$2 version=$3 windivert_dir=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=displayless_wine_prefix.sh
source "$here/displayless_wine_prefix.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

drive=$WINEPREFIX/drive_c
app=$drive/Program\ Files/Parental
data=$drive/ProgramData/Parental
calls=$drive/tool_calls.txt
for tool in schtasks sc taskkill; do cp "$recorder" "$drive/windows/system32/$tool.exe"; done
# Wine would otherwise run its own builtin tools in place of the files.
export WINEDLLOVERRIDES="schtasks.exe,sc.exe,taskkill.exe=n"
export PARENTAL_TOOL_RECORD='C:\tool_calls.txt'

# Ends every process of the prefix (a monitor.exe --setup left showing its
# box) and lets the registry settle, so each step starts from a quiet PC.
quiet() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# The data of a registry value, or nothing when it is missing.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]+/, ""); print }'
}
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Parental'

# The recorded command lines since the last call, then forgotten.
take_calls() {
  if [ -f "$calls" ]; then tr -d '\r' <"$calls"; fi
  rm -f "$calls"
}

# Fails unless `lines` holds each expected line, in this order.
expect_in_order() {
  local lines=$1 what=$2
  shift 2
  python3 - "$lines" "$what" "$@" <<'EOF'
import sys
lines, what, expected = sys.argv[1].splitlines(), sys.argv[2], sys.argv[3:]
at = 0
for line in expected:
    try:
        at = lines.index(line, at) + 1
    except ValueError:
        sys.exit(f"FAIL: {what}: {line!r} missing or out of order in:\n" + "\n".join(lines))
EOF
}

sys32='"C:\windows\system32'
task_create="$sys32\\schtasks.exe\" /Create /XML \"C:\\Program Files\\Parental\\monitor_task.xml\" /TN \"Parental\\Monitor\" /F"
task_run="$sys32\\schtasks.exe\" /Run /TN \"Parental\\Monitor\""
task_disable="$sys32\\schtasks.exe\" /Change /TN \"Parental\\Monitor\" /DISABLE"
task_end="$sys32\\schtasks.exe\" /End /TN \"Parental\\Monitor\""
task_delete="$sys32\\schtasks.exe\" /Delete /TN \"Parental\\Monitor\" /F"
kill_monitor="$sys32\\taskkill.exe\" /F /IM monitor.exe"
kill_tray="$sys32\\taskkill.exe\" /F /IM tray.exe"
stop_driver="$sys32\\sc.exe\" stop WinDivert"

# --- A silent install on a fresh PC ---
wine "$setup" /S >"$work/install.log" 2>&1 || fail "the install exited $? ($(tail -n 5 "$work/install.log"))"
for file in monitor.exe tray.exe uninstall.exe monitor_task.xml licences/sqlite.txt \
  licences/libqrencode.txt licences/gcc-runtime.txt; do
  [ -s "$app/$file" ] || fail "$file is not installed"
done
for file in WinDivert.dll WinDivert64.sys; do
  if [ -n "$windivert_dir" ]; then
    cmp -s "$windivert_dir/$file" "$app/$file" || fail "$file is not installed from $windivert_dir"
  elif [ -e "$app/$file" ]; then
    fail "$file is installed by a build without PARENTAL_WINDIVERT_DIR"
  fi
done

# Both programs carry the project's version in their fixed version info.
python3 - "$version" "$app/monitor.exe" "$app/tray.exe" <<'EOF'
import struct, sys
version = [int(n) for n in sys.argv[1].split(".")] + [0]
for path in sys.argv[2:]:
    image = open(path, "rb").read()
    at = image.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        sys.exit(f"FAIL: {path} has no version resource")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", image, at + 8)
    found = [file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF]
    if found != version or (product_ms, product_ls) != (file_ms, file_ls):
        sys.exit(f"FAIL: {path} carries version {found}, not {version}")
    name = path.rsplit("/", 1)[1]
    for text in ("Parental", sys.argv[1], name):
        if (text + "\0").encode("utf-16-le") not in image:
            sys.exit(f"FAIL: {path}'s version strings lack {text!r}")
EOF

# The boot task's definition, as Task Scheduler reads it (UTF-16).
python3 - "$app/monitor_task.xml" <<'EOF'
import sys, xml.etree.ElementTree as ET
raw = open(sys.argv[1], "rb").read()
if not raw.startswith(b"\xff\xfe"):
    sys.exit("FAIL: the task definition is not UTF-16 with a byte-order mark")
root = ET.fromstring(raw.decode("utf-16"))
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
def text(path):
    found = root.findall(path, ns)
    if len(found) != 1:
        sys.exit(f"FAIL: the task definition has {len(found)} {path}")
    return (found[0].text or "").strip()
expected = {
    "t:Triggers/t:BootTrigger/t:Enabled": "true",
    "t:Triggers/t:BootTrigger/t:Repetition/t:Interval": "PT5M",
    "t:Principals/t:Principal/t:UserId": "S-1-5-18",
    "t:Principals/t:Principal/t:RunLevel": "HighestAvailable",
    "t:Settings/t:DisallowStartIfOnBatteries": "false",
    "t:Settings/t:StopIfGoingOnBatteries": "false",
    "t:Settings/t:ExecutionTimeLimit": "PT0S",
    "t:Settings/t:MultipleInstancesPolicy": "IgnoreNew",
    "t:Settings/t:RestartOnFailure/t:Interval": "PT1M",
    "t:Settings/t:RestartOnFailure/t:Count": "255",
    "t:Settings/t:Priority": "5",
    "t:Settings/t:Enabled": "true",
    "t:Actions/t:Exec/t:Command": r"%ProgramFiles%\Parental\monitor.exe",
}
for path, value in expected.items():
    if text(path) != value:
        sys.exit(f"FAIL: the task definition's {path} is {text(path)!r}, not {value!r}")
# No other trigger, and a repetition that never ends.
if len(root.find("t:Triggers", ns)) != 1:
    sys.exit("FAIL: the task definition has triggers beside the boot trigger")
if root.find("t:Triggers/t:BootTrigger/t:Repetition/t:Duration", ns) is not None:
    sys.exit("FAIL: the task's repetition ends")
principal = root.find("t:Principals/t:Principal", ns).get("id")
if root.find("t:Actions", ns).get("Context") != principal:
    sys.exit("FAIL: the task's actions do not run as its principal")
EOF

[ "$(reg_value "$run_key" ParentalTray)" = '"C:\Program Files\Parental\tray.exe"' ] ||
  fail "the Run entry is '$(reg_value "$run_key" ParentalTray)'"
[ "$(reg_value "$uninstall_key" UninstallString)" = '"C:\Program Files\Parental\uninstall.exe"' ] ||
  fail "the uninstall entry's command is '$(reg_value "$uninstall_key" UninstallString)'"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] ||
  fail "the uninstall entry's version is '$(reg_value "$uninstall_key" DisplayVersion)'"
[ -d "$data" ] || fail "the data folder was not made"

first=$(take_calls)
expect_in_order "$first" "the install's tools" "$task_create" "$task_run"
if grep -qi -e '/End' -e 'taskkill' <<<"$first"; then
  fail "a fresh install stopped an older version: $first"
fi
if grep -qvi '^"C:\\windows\\system32\\' <<<"$first"; then
  fail "a tool was not named by its System32 path: $first"
fi

# monitor.exe --setup, started and not waited for, settles the PC's code;
# the task, a stand-in here, never ran monitor.
for _ in $(seq 1 120); do
  [ -s "$data/install_id.txt" ] && break
  sleep 0.5
done
[ -s "$data/install_id.txt" ] || fail "monitor.exe --setup did not run ($(tail -n 5 "$work/install.log"))"
quiet
code=$(cat "$data/install_id.txt")

# --- A silent upgrade over it: files replaced, database and code kept ---
sqlite3 "$data/parental_control.db" "CREATE TABLE kept (v); INSERT INTO kept VALUES ('before')"
echo older >"$app/monitor_task.xml"
wine "$setup" /S >"$work/upgrade.log" 2>&1 || fail "the upgrade exited $? ($(tail -n 5 "$work/upgrade.log"))"
grep -q 'PT0S' <(iconv -f UTF-16 -t UTF-8 "$app/monitor_task.xml" 2>/dev/null) ||
  fail "the upgrade did not replace the installed files"
expect_in_order "$(take_calls)" "the upgrade's tools" "$task_disable" "$task_end" "$kill_monitor" "$kill_tray" \
  "$stop_driver" "$task_create" "$task_run"
quiet
[ "$(sqlite3 "$data/parental_control.db" 'SELECT v FROM kept')" = before ] ||
  fail "the upgrade lost the database"
[ "$(cat "$data/install_id.txt")" = "$code" ] || fail "the upgrade changed the PC's code"

# --- A silent uninstall: the agent gone, its data kept ---
uninstall() {
  : >"$work/uninstall.log"
  # The uninstaller runs from a copy of itself in the temporary folder and
  # its first process ends at once, so the step ends when the prefix is idle.
  wine "$app/uninstall.exe" /S "$@" >>"$work/uninstall.log" 2>&1 || fail "the uninstall exited $?"
  wineserver -w
}
uninstall
[ ! -e "$app" ] || fail "the uninstall left $(ls -A "$app" | tr '\n' ' ')"
[ -z "$(reg_value "$run_key" ParentalTray)" ] || fail "the uninstall left the Run entry"
[ -z "$(reg_value "$uninstall_key" UninstallString)" ] || fail "the uninstall left its entry"
expect_in_order "$(take_calls)" "the uninstall's tools" "$task_disable" "$task_end" "$task_delete" "$kill_monitor" \
  "$kill_tray" "$stop_driver"
# monitor.exe --uninstall ran, elevated, and printed its lines (to the
# standard output that Wine hands on).
grep -q '^Direito de mudar o fuso horário devolvido aos Utilizadores\.' "$work/uninstall.log" ||
  fail "the uninstaller did not run monitor.exe --uninstall: $(cat "$work/uninstall.log")"
[ "$(sqlite3 "$data/parental_control.db" 'SELECT v FROM kept')" = before ] ||
  fail "the uninstall did not keep the database"
[ "$(cat "$data/install_id.txt")" = "$code" ] || fail "the uninstall did not keep the PC's code"

# --- Installed again and removed with /DELETEDATA: the data gone too ---
wine "$setup" /S >"$work/reinstall.log" 2>&1 || fail "the second install exited $?"
quiet
take_calls >/dev/null
uninstall /DELETEDATA
[ ! -e "$app" ] || fail "the uninstall with /DELETEDATA left the programs"
[ ! -e "$data" ] || fail "/DELETEDATA left the data folder: $(ls -A "$data" | tr '\n' ' ')"

# --- A task that cannot be registered fails the install ---
# (the stand-in cannot write its record into a folder, and exits 1)
rc=0
PARENTAL_TOOL_RECORD='C:\windows' wine "$setup" /S >"$work/refused.log" 2>&1 || rc=$?
[ $rc = 1 ] || fail "an install whose task was refused exited $rc, not 1"
echo "installer: install, upgrade and uninstall checked"
