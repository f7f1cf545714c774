#!/usr/bin/env bash
# The real `monitor` on Linux with a data folder made before it was: a
# symbolic link is renamed aside as the link it is, its target left whole,
# and the folder is made anew; as root, a folder of another user is renamed
# aside too (under the next free name), with what was planted in it, and
# nothing of it is read.
set -euo pipefail
# shellcheck source=tests/monitor_offline.sh
source "$(dirname "$0")/monitor_offline.sh"
"$simctl" init --start "2026-03-02 08:00:00" --rate 0 >/dev/null

data=$PARENTAL_DATA_DIR
aside=$data.untrusted-20260302-080000

# Runs monitor until its database is in the data folder, then ends it.
run_until_database() {
  start_monitor
  for _ in $(seq 100); do
    [ -s "$data/parental_control.db" ] && break
    sleep 0.1
  done
  stop_monitor
  [ -s "$data/parental_control.db" ] || fail "no database in $data"
}

rmdir "$data"
mkdir "$work/hers"
echo dela >"$work/hers/dela.txt"
ln -s "$work/hers" "$data"
run_until_database
[ -L "$aside" ] && [ "$(readlink "$aside")" = "$work/hers" ] || fail "the link was not renamed aside"
[ -d "$data" ] && [ ! -L "$data" ] || fail "the data folder is still a link"
[ "$(ls "$work/hers")" = dela.txt ] || fail "the link's target changed: $(ls "$work/hers")"
grep -qxF "Aviso: a pasta de dados $data é uma ligação para outro local: foi renomeada para $aside e criada de novo." \
  "$log" || fail "no warning of the link"

if [ "$(id -u)" -ne 0 ]; then
  echo "a folder of another user needs root: that half skipped"
  exit 0
fi
rm -rf "$data"
mkdir "$data"
echo codigodafilha >"$data/install_id.txt"
chown -R 65534:65534 "$data"
: >"$log"
# The same second as the first start, whose name is taken now.
"$simctl" init --start "2026-03-02 08:00:00" --rate 0 >/dev/null
run_until_database
[ "$(cat "$aside-2/install_id.txt")" = codigodafilha ] || fail "the planted folder was not renamed aside"
[ "$(stat -c %u "$data")" = 0 ] || fail "the new folder is not root's"
[ "$(cat "$data/install_id.txt")" != codigodafilha ] || fail "the planted code was kept"
! grep -q codigodafilha "$log" || fail "the planted code was read"
grep -qxF "Aviso: a pasta de dados $data não pertence ao sistema nem aos administradores: foi renomeada para $aside-2 e criada de novo." \
  "$log" || fail "no warning of the folder"
echo "monitor_data_folder_system_test: ok"
