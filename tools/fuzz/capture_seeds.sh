#!/usr/bin/env bash
# Refreshes the seed corpora of the request-name fuzz targets with the first
# flights of real clients: each client connects to a one-shot loopback listener
# that saves what the client sends before it waits for an answer. Hellos no
# installed client sends are written by craft_seeds from the test builder;
# session_seeds.sh cuts them into the capture session's seeds.
#
# Usage: tools/fuzz/capture_seeds.sh   (needs g++, curl and openssl)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
corpus="$repo/tools/fuzz/corpus"
tls="$corpus/parse_sni_fuzz"
http="$corpus/parse_http_host_fuzz"
name="www.example.com"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

flags=(-std=c++20 -O1 -Wall -Wextra -Wpedantic -Werror -I "$repo")
g++ "${flags[@]}" "$repo/tools/fuzz/first_flight_listener.cpp" \
  "$repo/platform/linux/tcp_probe.cpp" "$repo/platform/packet_headers.cpp" -o "$work/listener"
g++ "${flags[@]}" "$repo/tools/fuzz/craft_seeds.cpp" -o "$work/craft_seeds"
mkdir -p "$tls" "$http"

# capture OUT_FILE COMMAND...: runs COMMAND with {PORT} replaced by the
# listener's port and saves the bytes it sent in OUT_FILE.
capture() {
  local out="$1"
  shift
  rm -f "$work/port"
  "$work/listener" "$work/port" "$work/flight" &
  local listener=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  local port
  port="$(cat "$work/port")"
  local args=("${@//\{PORT\}/$port}")
  # The client fails once the listener hangs up without answering; that is expected.
  timeout 20 "${args[@]}" </dev/null >/dev/null 2>&1 || true
  if ! wait "$listener" || [ ! -s "$work/flight" ]; then
    echo "capture_seeds: no bytes captured for $(basename "$out")" >&2
    exit 1
  fi
  mv "$work/flight" "$out"
  echo "$(basename "$(dirname "$out")")/$(basename "$out"): $(stat -c %s "$out") bytes"
}

resolve=(--resolve "$name:{PORT}:127.0.0.1")
curl_https=(curl -sk --max-time 10 "${resolve[@]}")
curl_http=(curl -s --max-time 10 "${resolve[@]}")
s_client=(openssl s_client -connect "127.0.0.1:{PORT}")

capture "$tls/curl-http1.1.bin" "${curl_https[@]}" --http1.1 "https://$name:{PORT}/"
capture "$tls/curl-alpn-h2.bin" "${curl_https[@]}" "https://$name:{PORT}/"
capture "$tls/curl-tls1.2-only.bin" "${curl_https[@]}" --tlsv1.2 --tls-max 1.2 "https://$name:{PORT}/"
capture "$tls/openssl-s_client.bin" "${s_client[@]}" -servername "$name"
capture "$tls/openssl-s_client-no-server-name.bin" "${s_client[@]}" -noservername
# An OpenSSL without the group refuses the option before it connects anywhere.
probe="$(openssl s_client -groups X25519MLKEM768 -connect 127.0.0.1:9 </dev/null 2>&1 || true)"
if [[ "$probe" == *SSL_CONF_cmd* ]]; then
  echo "openssl $(openssl version | cut -d' ' -f2) lacks X25519MLKEM768: its hello is crafted"
else
  capture "$tls/openssl-s_client-hybrid-key-share.bin" "${s_client[@]}" -servername "$name" \
    -groups X25519MLKEM768:X25519
fi
"$work/craft_seeds" "$tls"
echo "parse_sni_fuzz/crafted-*: written by craft_seeds"

capture "$http/curl-get.bin" "${curl_http[@]}" "http://$name:{PORT}/index.html?q=1"
capture "$http/curl-head.bin" "${curl_http[@]}" -I "http://$name:{PORT}/"
capture "$http/curl-post.bin" "${curl_http[@]}" -d 'user=a&word=b' "http://$name:{PORT}/login"
capture "$http/curl-put.bin" "${curl_http[@]}" -X PUT -H 'Content-Type: text/plain' -d 'body' \
  "http://$name:{PORT}/file"
capture "$http/curl-proxy-connect.bin" curl -s --max-time 10 -p -x "http://127.0.0.1:{PORT}" \
  "https://$name/"

"$repo/tools/fuzz/session_seeds.sh"
