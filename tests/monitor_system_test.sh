#!/usr/bin/env bash
# Runs the real `monitor` against a temporary data folder: with its standard
# streams closed, as the scheduled task starts it, it must log to its files,
# move the legacy database back, repair a damaged database and create the
# full schema, and harden the PC's DNS: browser policies, firewall rules and
# the hosts file that an earlier version left.
set -euo pipefail
monitor=$1
simctl=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export PARENTAL_DATA_DIR=$data PARENTAL_SIM_DIR=$data/sim
# A cloud that refuses every connection at once.
export PARENTAL_FUNCTIONS_ENDPOINT=https://127.0.0.1:9 PARENTAL_AUTH_ENDPOINT=https://127.0.0.1:9 \
  PARENTAL_SECURE_TOKEN_ENDPOINT=https://127.0.0.1:9 PARENTAL_FIRESTORE_ENDPOINT=https://127.0.0.1:9
"$simctl" init --start "2026-03-02 08:00:00" --rate 1

fail() { echo "FAIL: $*"; echo "--- stdout log:"; cat "$data/monitor_stdout.log" 2>/dev/null || true; exit 1; }

"$simctl" hosts --text $'127.0.0.1 localhost\n\n# --- PARENTAL CONTROL BLOCKED SITES ---\n127.0.0.1 a.com\n# --- END PARENTAL CONTROL ---\n'

mkdir -p "$data/data"
head -c 4096 /dev/zero | tr '\0' 'x' > "$data/data/parental_control.db"

# Closed stdout and stderr; the engine runs until it is stopped.
timeout --signal=TERM 3 "$monitor" >&- 2>&- || [ $? -eq 124 ] || fail "monitor exited early"

log=$data/monitor_stdout.log
[ -f "$log" ] || fail "no stdout log"
[ -f "$data/monitor_stderr.log" ] || fail "no stderr log"
code=$(cat "$data/install_id.txt")
[[ $code =~ ^[0-9a-f]{16}$ ]] || fail "no PC code saved: '$code'"
expected="[CloudSync] Código de instalação deste PC (usa isto no painel em 'Associar PC'): $code
[CloudSync] (fica também guardado em $data/install_id.txt)
[Migração] Base de dados movida de volta para $data/parental_control.db
Direito de mudar o fuso horário retirado aos Utilizadores (só administradores o podem mudar).
Motor de Controlo iniciado...
Base de dados: $data/parental_control.db
[Reparação] Base de dados corrompida encontrada e substituída por uma nova.
Tabelas SQL verificadas e preparadas com sucesso.
Migrações da BD verificadas.
[08:00:..] A procurar contas Windows locais para sincronizar...
Sincronização de contas Windows concluída.
[08:00:..] Firewall: bloqueado acesso direto a resolvers DNS públicos conhecidos.
[08:00:..] Firewall: bloqueado o QUIC (HTTP/3 por UDP, porta 443) para todos os programas.
[08:00:..] Ficheiro hosts limpo (bloqueio de sites passou a ser feito pela ligação de rede).
[SNI-Filter] libnetfilter_queue não disponível — filtro de rede desativado.
Tabelas SQL verificadas e preparadas com sucesso.
Migrações da BD verificadas.
[08:00:..] Novo dia detetado. A repor tempo extra de todos os utilizadores..."
# The cloud cannot be reached here: the sync says so in one line. The
# schema check of the first cycle repeats the start's lines once, which the
# log writes as they are when a new line comes.
# The session watcher's thread logs its start line at a moment of its own.
watcher_start='Vigilante de sessões ativo — reage a logins/desbloqueios quase de imediato.'
# The clock runs at real speed, so a loaded machine may start a second late:
# the time prefixes are compared to the minute.
[ "$(grep -v -e '^\[CloudSync\] Erro crítico no loop de sync: ' -e "^$watcher_start\$" "$log" |
  sed -E 's/^\[08:00:[0-5][0-9]\] /[08:00:..] /')" = "$expected" ] || fail "unexpected log lines"
[ "$(grep -c -x "$watcher_start" "$log")" = 1 ] || fail "the session watcher did not start once"
grep -q '^\[CloudSync\] Erro crítico no loop de sync: ' "$log" || fail "no sync attempt"

[ ! -e "$data/data/parental_control.db" ] || fail "legacy file still there"
ls "$data"/parental_control.damaged-*.db >/dev/null 2>&1 || fail "damaged file not kept"
tables=$(sqlite3 "$data/parental_control.db" \
  "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY name)")
[ "$tables" = "app_daily_usage app_rules app_usage_log blocked_sites daily_usage global_settings school_hours seen_apps user_schedules users" ] \
  || fail "tables: $tables"

[ "$("$simctl" hosts)" = $'127.0.0.1 localhost\r\n\r' ] || fail "hosts file: $("$simctl" hosts | od -c)"
[ "$("$simctl" registry 'SOFTWARE\Policies' | wc -l)" -eq 14 ] || fail "policies: $("$simctl" registry)"
rules="ParentalControl_BlockPublicDNS
ParentalControl_BlockPublicDNS
ParentalControl_BlockPublicDNS6
ParentalControl_BlockPublicDNS6
ParentalControl_BlockQUIC"

# A second start appends to the same log, and leaves the same rules and policies.
timeout 1 "$monitor" >&- 2>&- || true
[ "$(grep -c '^Motor de Controlo iniciado...$' "$log")" -eq 2 ] || fail "log not appended"
[ "$("$simctl" registry 'SOFTWARE\Policies' | wc -l)" -eq 14 ] || fail "policies: $("$simctl" registry)"
[ "$("$simctl" firewall | cut -f1)" = "$rules" ] || fail "firewall rules: $("$simctl" firewall)"
# Only the Administrators may still change the time zone.
[ "$("$simctl" rights)" = $'SeTimeZonePrivilege\tS-1-5-32-544\tAdministrators' ] ||
  fail "rights: $("$simctl" rights)"
echo "monitor system test passed"
