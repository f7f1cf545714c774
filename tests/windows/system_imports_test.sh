#!/usr/bin/env bash
# The Windows programs must run from their folder alone: every DLL they import
# is one that Windows itself ships, so nothing of the build (libstdc++,
# winpthread, SQLite) is left to be found at run time.
#   system_imports_test.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
readonly system_dlls=" advapi32.dll bcrypt.dll comctl32.dll crypt32.dll gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll powrprof.dll shcore.dll shell32.dll user32.dll version.dll winhttp.dll ws2_32.dll wtsapi32.dll "
status=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$imports" ] || { echo "FAIL: $program lists no imports"; status=1; }
  for dll in $imports; do
    if [[ $system_dlls != *" $dll "* ]]; then
      echo "FAIL: $(basename "$program") imports $dll, which Windows does not ship"
      status=1
    fi
  done
  echo "$(basename "$program"): $(echo $imports)"
done
exit $status
