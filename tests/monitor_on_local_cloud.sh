# Sourced by the system tests that run `monitor` on a simulated PC against
# the local cloud. Takes the four binaries as $1..$4 (monitor, simctl,
# cloud-gateway, cloudctl); gives a work folder, fail(), cleanup of monitor
# and the cloud on exit, eventually, start_local_cloud, start_monitor, and
# watch_account with doc and field_is.
monitor=$1
simctl=$2
gateway=$3
cloudctl=$4
local_cloud=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../tools/cloud/local_cloud.sh

work=$(mktemp -d)
monitor_pid=
cleanup() {
  set +e
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  bash "$local_cloud" stop "$work/cloud"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  echo "--- monitor log:"
  grep -v -e '^Tabelas SQL' -e '^Migrações da BD' "$work/monitor.log" 2>/dev/null | tail -n 30
  exit 1
}
command -v jq >/dev/null || fail "jq is needed (tools/install_deps.sh installs it)"

# Retries the command until it succeeds, for up to 30 s.
eventually() {
  for _ in $(seq 300); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Starts the local cloud and takes its addresses into the environment.
start_local_cloud() {
  mkdir -p "$work/cloud"
  bash "$local_cloud" start "$work/cloud" "$gateway" >/dev/null || fail "the local cloud did not start"
  # shellcheck disable=SC1091
  source "$work/cloud/env"
}

# A simulated PC starting at Monday 2026-03-02 10:00 with its clock at `rate`.
make_pc() {
  export PARENTAL_DATA_DIR=$work/data PARENTAL_SIM_DIR=$work/pc
  mkdir -p "$PARENTAL_DATA_DIR"
  "$simctl" init --start "2026-03-02 10:00:00" --rate "$1"
}

start_monitor() {
  "$monitor" >"$work/monitor.log" 2>"$work/monitor.err" &
  monitor_pid=$!
}

# Waits for the PC code and for USER's account document, which the first sync
# writes; sets pc and account (the document's path) for doc and field_is.
watch_account() {
  eventually test -s "$PARENTAL_DATA_DIR/install_id.txt" || fail "no PC code"
  pc=$(cat "$PARENTAL_DATA_DIR/install_id.txt")
  account=pcs/$pc/accounts/$1
  eventually field_is username "\"$1\"" || fail "$1's document was not written at first sight"
}
# The account document, and whether its field NAME is the JSON VALUE.
doc() { "$cloudctl" get-doc "$account"; }
field_is() { [ "$(doc | jq -c ".$1")" = "$2" ]; }
