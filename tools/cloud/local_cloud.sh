#!/usr/bin/env bash
# The local cloud for tests and the demo, kept in DIR:
#
#   local_cloud.sh start DIR [GATEWAY_BINARY]
#     Makes a test certificate authority (DIR/ca.pem) and a server certificate
#     for 127.0.0.1 and localhost, starts the Firestore emulator and the HTTPS
#     gateway in front of it on free loopback ports, and writes DIR/env, which
#     exports the addresses for the client (source it).
#   local_cloud.sh stop DIR
#     Ends the gateway and the emulator that `start` left running in DIR.
#     Certificates, logs and DIR/env stay.
#   local_cloud.sh check
#     Exits 0 when the emulator and Java are there; else prints one line
#     saying what is missing and where it comes from, and exits 1.
#
# Settings from the environment: LOCAL_CLOUD_GATEWAY (the cloud-gateway
# binary, when not given as an argument; else found on PATH),
# LOCAL_CLOUD_PROJECT (default parental-test), LOCAL_CLOUD_API_KEY (the key
# the gateway accepts), LOCAL_CLOUD_LIFETIME (ID token lifetime in seconds,
# default 3600), LOCAL_CLOUD_EMULATOR (the emulator's launcher), JAVA.
set -euo pipefail

readonly default_emulator=/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator
readonly default_api_key=AIzaSyLocalCloudTestKey-000000000000000

die() { echo "local_cloud: $*" >&2; exit 1; }

usage() { die "usage: local_cloud.sh start DIR [GATEWAY_BINARY] | stop DIR | check"; }

# Ends the process group led by the pid in FILE (both programs run in their
# own session, so the emulator's java child goes with its launcher), waiting
# at most 10 s before killing it outright; then forgets the pid.
stop_group() {
  local file=$1 pgid i
  [ -f "$file" ] || return 0
  pgid=$(cat "$file")
  if [[ $pgid =~ ^[0-9]+$ ]] && kill -0 -- "-$pgid" 2>/dev/null; then
    kill -TERM -- "-$pgid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      kill -0 -- "-$pgid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pgid" 2>/dev/null || true
  fi
  rm -f "$file"
}

stop_all() {
  local dir=$1
  stop_group "$dir/gateway.pid"
  stop_group "$dir/emulator.pid"
}

# A loopback port on which nothing listens now.
free_port() {
  local port i
  for ((i = 0; i < 200; i++)); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  die "no free loopback port found"
}

make_certificates() {
  local dir=$1
  command -v openssl >/dev/null || die "openssl not found"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 30 -subj "/CN=Parental local test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>"$dir/openssl.log"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>>"$dir/openssl.log"
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" \
    >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -out "$dir/server.pem" -days 30 -extfile "$dir/server.ext" \
    2>>"$dir/openssl.log"
}

find_emulator() {
  local emulator=${LOCAL_CLOUD_EMULATOR:-$default_emulator}
  if [ ! -x "$emulator" ] && [ -z "${LOCAL_CLOUD_EMULATOR:-}" ]; then
    emulator=$(dpkg -L google-cloud-cli-firestore-emulator 2>/dev/null |
      grep '/cloud_firestore_emulator$' | head -n 1 || true)
  fi
  [[ -n $emulator && -x $emulator ]] ||
    die "the Firestore emulator is missing (no ${emulator:-$default_emulator}): the cloud" \
      "tests need Google's package google-cloud-cli-firestore-emulator, from the Google Cloud" \
      "SDK's apt repository (it is not in Debian), or LOCAL_CLOUD_EMULATOR set to its launcher"
  command -v "${JAVA:-java}" >/dev/null ||
    die "java not found: the Firestore emulator needs Java 17 (Debian's openjdk-17-jre-headless, which tools/install_deps.sh installs; or set JAVA)"
  echo "$emulator"
}

# Starts the emulator on a free port and waits (at most 60 s) until it
# answers; a few ports are tried in case one was taken meanwhile.
start_emulator() {
  local dir=$1 emulator=$2 port attempt i pid
  for ((attempt = 0; attempt < 3; attempt++)); do
    port=$(free_port)
    setsid "$emulator" start --host=127.0.0.1 --port="$port" \
      </dev/null >"$dir/emulator.log" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/emulator.pid"
    for ((i = 0; i < 600; i++)); do
      if curl -s --max-time 1 -o /dev/null "http://127.0.0.1:$port/"; then
        echo "$port"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_group "$dir/emulator.pid"
    ((i < 600)) || die "the Firestore emulator did not answer within 60 s; see $dir/emulator.log"
  done
  die "the Firestore emulator did not start; see $dir/emulator.log: $(tail -n 5 "$dir/emulator.log")"
}

# Starts the gateway and waits (at most 15 s) for its ready line; prints it.
start_gateway() {
  local dir=$1 gateway=$2 emulator_port=$3 project=$4 api_key=$5 lifetime=$6 pid i line
  setsid "$gateway" --cert "$dir/server.pem" --key "$dir/server.key" \
    --emulator "127.0.0.1:$emulator_port" --project "$project" --api-key "$api_key" \
    --lifetime "$lifetime" </dev/null >"$dir/gateway.out" 2>"$dir/gateway.log" &
  pid=$!
  echo "$pid" >"$dir/gateway.pid"
  for ((i = 0; i < 150; i++)); do
    line=$(grep -m 1 '^cloud-gateway ready ' "$dir/gateway.out" || true)
    if [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null ||
      die "cloud-gateway exited: $(cat "$dir/gateway.log")"
    sleep 0.1
  done
  die "cloud-gateway did not report ready within 15 s; see $dir/gateway.log"
}

start() {
  local dir=$1 gateway=${2:-${LOCAL_CLOUD_GATEWAY:-}}
  local project=${LOCAL_CLOUD_PROJECT:-parental-test}
  local api_key=${LOCAL_CLOUD_API_KEY:-$default_api_key}
  local lifetime=${LOCAL_CLOUD_LIFETIME:-3600}
  local emulator emulator_port ready url control
  if [ -z "$gateway" ]; then
    gateway=$(command -v cloud-gateway || true)
    [ -n "$gateway" ] || die "cloud-gateway not found: give its path or set LOCAL_CLOUD_GATEWAY"
  fi
  [ -x "$gateway" ] || die "not an executable: $gateway"
  command -v curl >/dev/null || die "curl not found"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  emulator=$(find_emulator)
  make_certificates "$dir"
  emulator_port=$(start_emulator "$dir" "$emulator")
  ready=$(start_gateway "$dir" "$gateway" "$emulator_port" "$project" "$api_key" "$lifetime")
  url=$(awk '{print $3}' <<<"$ready")
  control=$(awk '{print $5}' <<<"$ready")
  {
    printf 'export PARENTAL_FUNCTIONS_ENDPOINT=%q\n' "$url"
    printf 'export PARENTAL_AUTH_ENDPOINT=%q\n' "$url"
    printf 'export PARENTAL_SECURE_TOKEN_ENDPOINT=%q\n' "$url"
    printf 'export PARENTAL_FIRESTORE_ENDPOINT=%q\n' "$url"
    printf 'export PARENTAL_CA_FILE=%q\n' "$dir/ca.pem"
    printf 'export PARENTAL_CLOUD_CONTROL=%q\n' "$control"
    printf 'export PARENTAL_CLOUD_PROJECT=%q\n' "$project"
    printf 'export PARENTAL_CLOUD_API_KEY=%q\n' "$api_key"
    printf 'export LOCAL_CLOUD_EMULATOR_URL=%q\n' "http://127.0.0.1:$emulator_port"
  } >"$dir/env"
  echo "local cloud ready: $url (control $control, emulator port $emulator_port); source $dir/env"
}

case "${1:-}" in
  start)
    [ $# -ge 2 ] || usage
    for f in "$2/gateway.pid" "$2/emulator.pid"; do
      if [ -f "$f" ] && kill -0 -- "-$(cat "$f")" 2>/dev/null; then
        die "a local cloud already runs in $2 (stop it first)"
      fi
    done
    # `start` runs in a subshell with errexit (not as a condition, where bash
    # would ignore it); when any step fails, whatever it started is stopped.
    set +e
    (
      set -e
      start "$2" "${3:-}"
    )
    status=$?
    set -e
    if [ "$status" -ne 0 ]; then
      stop_all "$2"
      exit 1
    fi
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop_all "$2"
    ;;
  check)
    [ $# -eq 1 ] || usage
    find_emulator >/dev/null
    ;;
  *) usage ;;
esac
