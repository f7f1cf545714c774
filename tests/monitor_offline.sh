# Sourced by the system tests that run `monitor` on a simulated PC with no
# cloud. Takes monitor and simctl as $1 and $2; gives a work folder (kept
# when KEEP is set), the data folder and the simulated PC's folder in it, a
# cloud that refuses every connection at once, db and sql() (waiting for
# monitor's locks as it does), the log, fail() with the log and the recorded
# actions, and start_monitor/stop_monitor; monitor is ended on exit.
monitor=$1
simctl=$2
work=$(mktemp -d)
monitor_pid=
trap '[ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
export PARENTAL_FUNCTIONS_ENDPOINT=https://127.0.0.1:9 PARENTAL_AUTH_ENDPOINT=https://127.0.0.1:9 \
  PARENTAL_SECURE_TOKEN_ENDPOINT=https://127.0.0.1:9 PARENTAL_FIRESTORE_ENDPOINT=https://127.0.0.1:9
mkdir -p "$PARENTAL_DATA_DIR"
db=$PARENTAL_DATA_DIR/parental_control.db
sql() { sqlite3 -cmd ".timeout 5000" "$db" "$1"; }
log=$work/monitor.log

fail() { echo "FAIL: $*"; echo "--- log:"; cat "$log" 2>/dev/null || true; echo "--- actions:"; "$simctl" actions || true; exit 1; }
start_monitor() { "$monitor" >>"$log" 2>&1 & monitor_pid=$!; }
stop_monitor() { kill "$monitor_pid"; wait "$monitor_pid" 2>/dev/null || true; monitor_pid=; }
