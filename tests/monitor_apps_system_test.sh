#!/usr/bin/env bash
# A child's applications, with the real `monitor` on a simulated PC and the
# local cloud: the panel blocks one game and gives another a daily limit; the
# child starts both through simctl. The blocked one is ended within a cycle
# without a message, and so is its renamed copy; the limited one is warned at 5 and 1 minutes left and
# ended with its message at the limit; its minutes and its friendly name
# reach the panel's document.
# Usage: monitor_apps_system_test.sh MONITOR SIMCTL CLOUD_GATEWAY CLOUDCTL
# with LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY set to monitor's own.
set -euo pipefail
# shellcheck source=tests/monitor_on_local_cloud.sh
source "$(dirname "$0")/monitor_on_local_cloud.sh"

start_local_cloud
make_pc 20
db=$PARENTAL_DATA_DIR/parental_control.db
"$simctl" add-account ana
start_monitor
watch_account ana

"$cloudctl" patch-doc "$account" \
  '{"cloud_override": true, "is_monitored": 1, "limit_0": 120, "dns_filtering": 0,
    "blocked_apps": ["roblox.exe"], "app_time_limits": {"jogo.exe": 6}}' >/dev/null
rules() { sqlite3 -cmd ".timeout 5000" "$db" \
  "SELECT count(*) FROM app_rules JOIN users ON users.id = user_id WHERE username = 'ana'"; }
two_rules() { [ "$(rules)" = 2 ]; }
eventually two_rules || fail "the application rules did not reach the PC"
eventually field_is cloud_override false || fail "the change was not acknowledged"

session=$("$simctl" logon ana)
runs() { "$simctl" processes ana | cut -f1 | grep -qx "$1"; }
ended() { ! runs "$1"; }
now() { "$simctl" clock | awk '$1 == "epoch" {print $2}'; }

# The blocked game: ended by the next cycle, with nothing shown.
started_at=$(now)
roblox=$("$simctl" run ana roblox.exe --busy 0.5)
eventually ended "$roblox" || fail "the blocked game was not ended"
ended_at=$(now)
awk -v a="$started_at" -v b="$ended_at" 'BEGIN { exit !(b - a <= 25) }' ||
  fail "the blocked game ran from $started_at to $ended_at"

ended_pids() { "$simctl" actions --kind terminate_process | jq -r '.args[0]'; }
[ "$(ended_pids)" = "$roblox" ] || fail "processes ended: $(ended_pids)"

# A renamed copy of the blocked game in the child's own folder, known by the
# OriginalFilename its executable keeps.
copy_path='C:\Users\ana\Downloads\Jogo2.exe'
"$simctl" resource "$copy_path" --string '\StringFileInfo\040904b0\OriginalFilename=Roblox.exe'
copy=$("$simctl" run ana Jogo2.exe --busy 0.5 --path "$copy_path")
eventually ended "$copy" || fail "the renamed copy of the blocked game was not ended"
[ "$(ended_pids)" = "$roblox
$copy" ] || fail "processes ended: $(ended_pids)"

# The limited game, whose executable describes itself.
jogo=$("$simctl" run ana jogo.exe --busy 0.5 --path 'C:\Jogos\Dragao\jogo.exe' \
  --description '  Jogo do Dragão  ')
for _ in 1 2 3; do eventually ended "$jogo" && break; done
ended "$jogo" || fail "the limited game was not ended at its limit"
grep -qF "App ativa: jogo.exe para 'ana' -> 6/6 min." "$work/monitor.log" ||
  fail "no line for the limit's last minute"
messages=$("$simctl" actions --kind send_message | jq -r '.args[3]')
expected="O teu tempo em jogo.exe acaba em 5 minutos. Guarda o teu progresso!
1 Minuto restante para jogo.exe!
O tempo de uso de jogo.exe acabou por hoje!"
[ "$messages" = "$expected" ] || fail "messages shown: $messages"

# The panel's view: the game's minutes and its friendly name.
used() { doc | jq -e '.app_usage_history["2026-03-02"]["jogo.exe"] >= 3' >/dev/null; }
named() {
  doc | jq -e '.seen_apps | any(.app_name == "jogo.exe" and .friendly_name == "Jogo do Dragão")' \
    >/dev/null
}
eventually used || fail "app_usage_history: $(doc | jq -c .app_usage_history)"
eventually named || fail "seen_apps: $(doc | jq -c .seen_apps)"
! grep -q "Erro inesperado no motor" "$work/monitor.log" || fail "a cycle failed"
echo PASS
