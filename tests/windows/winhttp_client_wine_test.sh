#!/usr/bin/env bash
# The Windows HTTPS client under Wine against loopback servers on this host
# (https_test_server.py beside this script), whose test authority is added to
# the Wine prefix's ROOT store first, from a process of its own, and taken out
# again at the end.
# Usage: winhttp_client_wine_test.sh WINHTTP_CLIENT_TEST_EXE TRUST_TEST_CA_EXE
set -euo pipefail
test_exe=$1
trust=$2
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
server_pid=
trusted=
cleanup() {
  set +e
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$trusted" ] && wine "$trust" remove "Z:$work/ca.pem"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "FAIL: $*"; exit 1; }

# An authority and a certificate it signs, for NAMES (a subjectAltName value).
authority() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=WinHTTP test $1" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout "$work/$1.key" -out "$work/$1.pem"
}
server_certificate() {
  local ca=$1 name=$2 names=$3
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$name" \
    -keyout "$work/$name.key" -out "$work/$name.csr"
  printf '%s\n' "subjectAltName=$names" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" \
    >"$work/$name.ext"
  openssl x509 -req -days 2 -in "$work/$name.csr" -CA "$work/$ca.pem" -CAkey "$work/$ca.key" \
    -CAcreateserial -out "$work/$name.pem" -extfile "$work/$name.ext"
}
{
  authority ca
  authority stranger
  server_certificate ca trusted "IP:127.0.0.1,DNS:localhost"
  server_certificate stranger untrusted "IP:127.0.0.1,DNS:localhost"
  server_certificate ca elsewhere "DNS:elsewhere.test"
} >"$work/openssl.log" 2>&1 || fail "the test certificates were not made: $(cat "$work/openssl.log")"

python3 "$here/https_test_server.py" --trusted "$work/trusted.pem" "$work/trusted.key" \
  --untrusted "$work/untrusted.pem" "$work/untrusted.key" \
  --wrong-name "$work/elsewhere.pem" "$work/elsewhere.key" >"$work/ports" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/ports" ] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the test server ended: $(cat "$work/server.log")"
  sleep 0.1
done
[ -s "$work/ports" ] || fail "the test server did not start"
ports=$(python3 -c 'import json,sys; p=json.load(sys.stdin); print(p["trusted"], p["untrusted"], p["wrong_name"], p["silent_tcp"], p["refused"])' <"$work/ports")

trusted=yes
wine "$trust" add "Z:$work/ca.pem" || fail "the test authority was not added to the ROOT store"
WINHTTP_TEST_PORTS=$ports wine "$test_exe"
