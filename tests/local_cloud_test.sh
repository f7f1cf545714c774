#!/usr/bin/env bash
# The local cloud as the PC's client meets it: device token, sign-in, the
# store behind the gateway (missing document, masked update, query), the
# confinement of a token to its own PC, refresh and revocation, real expiry,
# injected failures, the request record, and the panel's writes; and the
# check of the emulator that make test runs first.
# Usage: local_cloud_test.sh CLOUD_GATEWAY CLOUDCTL
set -euo pipefail
gateway=$1
cloudctl=$2
here=$(cd "$(dirname "$0")" && pwd)
local_cloud=$here/../tools/cloud/local_cloud.sh
dir=$(mktemp -d)
cleanup() {
  bash "$local_cloud" stop "$dir" || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  echo "--- last answer:"
  cat "$dir/body" 2>/dev/null || true
  echo
  echo "--- gateway log (tail):"
  tail -n 20 "$dir/gateway.log" 2>/dev/null || true
  exit 1
}
command -v jq >/dev/null || fail "jq is needed (tools/install_deps.sh installs it)"

# The check that make test runs first: quiet here, where the emulator is; one
# line naming the package and where it comes from where it is missing.
bash "$local_cloud" check >"$dir/check.out" 2>&1 || fail "check: $(cat "$dir/check.out")"
[ ! -s "$dir/check.out" ] || fail "check printed: $(cat "$dir/check.out")"
if LOCAL_CLOUD_EMULATOR=$dir/no-emulator bash "$local_cloud" check >"$dir/check.out" 2>&1; then
  fail "check passed without an emulator"
fi
[ "$(wc -l <"$dir/check.out")" -eq 1 ] || fail "check printed more than one line: $(cat "$dir/check.out")"
grep -q "google-cloud-cli-firestore-emulator, from the Google Cloud SDK's apt repository" \
  "$dir/check.out" || fail "check does not say where the emulator comes from: $(cat "$dir/check.out")"

bash "$local_cloud" start "$dir" "$gateway" || fail "the local cloud did not start"
# shellcheck disable=SC1091
source "$dir/env"
ctl() { "$cloudctl" "$@"; }
docs="$PARENTAL_FIRESTORE_ENDPOINT/v1/projects/$PARENTAL_CLOUD_PROJECT/databases/(default)/documents"

# call METHOD URL [curl options...]: prints the status; the body goes to $dir/body.
call() {
  local method=$1 url=$2
  shift 2
  curl -sS --max-time 10 --cacert "$PARENTAL_CA_FILE" -X "$method" -o "$dir/body" \
    -w '%{http_code}' "$@" "$url"
}
json_call() { call "$1" "$2" -H 'Content-Type: application/json' --data-binary "$3" "${@:4}"; }
expect() { # expect STATUS DESCRIPTION STATUS_SEEN
  [ "$3" = "$1" ] || fail "$2: status $3, expected $1"
}
body_has() { # body_has JQ_FILTER DESCRIPTION
  jq -e "$1" "$dir/body" >/dev/null || fail "$2"
}
sign_in() { # sign_in PC_ID: sets $id_token and $refresh_token
  expect 200 "issue token" "$(json_call POST "$PARENTAL_FUNCTIONS_ENDPOINT/issue_device_token" \
    "{\"pc_id\":\"$1\"}")"
  local custom
  custom=$(jq -r .token "$dir/body")
  expect 200 "sign in" "$(json_call POST \
    "$PARENTAL_AUTH_ENDPOINT/v1/accounts:signInWithCustomToken?key=$PARENTAL_CLOUD_API_KEY" \
    "{\"token\":\"$custom\",\"returnSecureToken\":true}")"
  id_token=$(jq -r .idToken "$dir/body")
  refresh_token=$(jq -r .refreshToken "$dir/body")
}
bearer() { echo "Authorization: Bearer $id_token"; }

# --- Device token and sign-in ------------------------------------------------
expect 400 "issue token without pc_id" \
  "$(json_call POST "$PARENTAL_FUNCTIONS_ENDPOINT/issue_device_token" '{}')"
expect 400 "issue token with an empty pc_id" \
  "$(json_call POST "$PARENTAL_FUNCTIONS_ENDPOINT/issue_device_token" '{"pc_id":""}')"
sign_in pcA
body_has '.expiresIn == "3600" and (.idToken | length > 0) and (.refreshToken | length > 0)' \
  "sign-in answer lacks a string expiresIn or a token"
expect 400 "sign in with a bad custom token" "$(json_call POST \
  "$PARENTAL_AUTH_ENDPOINT/v1/accounts:signInWithCustomToken?key=$PARENTAL_CLOUD_API_KEY" \
  '{"token":"forged","returnSecureToken":true}')"
body_has '.error.code == 400 and .error.message == "INVALID_CUSTOM_TOKEN"' "bad token error shape"
expect 400 "sign in with a wrong API key" "$(json_call POST \
  "$PARENTAL_AUTH_ENDPOINT/v1/accounts:signInWithCustomToken?key=wrong" \
  '{"token":"x","returnSecureToken":true}')"
body_has '.error.message | startswith("API key not valid")' "wrong key error shape"

# --- The store through the gateway --------------------------------------------
expect 404 "GET of a missing document" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
patch_body='{"fields":{"last_seen":{"timestampValue":"2026-03-02T08:00:00.000Z"},"hostname":{"stringValue":"HOME-PC"},"not_masked":{"integerValue":"1"}}}'
expect 200 "PATCH with an update mask" "$(json_call PATCH \
  "$docs/pcs/pcA?updateMask.fieldPaths=last_seen&updateMask.fieldPaths=hostname" \
  "$patch_body" -H "$(bearer)")"
expect 200 "GET of the created document" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
body_has '.fields.hostname.stringValue == "HOME-PC" and .fields.last_seen.timestampValue
  and (.fields | has("not_masked") | not)' "the document does not hold the masked fields only"

# A token reaches its own PC's documents only, however the path is spelled.
for path in pcs/pcB 'pcs%2FpcB' pcs/pcA/../pcB 'pcs/pcA/%2E%2E/pcB' pcs/pcAB other/pcA; do
  expect 403 "GET of $path with pcA's token" \
    "$(call GET "$docs/$path" -H "$(bearer)" --path-as-is)"
  body_has '.error.code == 403 and .error.status == "PERMISSION_DENIED"' "403 shape for $path"
done
expect 403 "GET without a token" "$(call GET "$docs/pcs/pcA")"
expect 401 "GET with an unknown token" "$(call GET "$docs/pcs/pcA" -H 'Authorization: Bearer nope')"
body_has '.error.code == 401 and .error.status == "UNAUTHENTICATED"' "401 shape"

# --- Refresh, revocation, expiry -----------------------------------------------
refresh() { # refresh TOKEN [GRANT]: prints the status
  call POST "$PARENTAL_SECURE_TOKEN_ENDPOINT/v1/token?key=$PARENTAL_CLOUD_API_KEY" \
    --data-urlencode "grant_type=${2:-refresh_token}" --data-urlencode "refresh_token=$1"
}
first_refresh_token=$refresh_token
expect 200 "refresh" "$(refresh "$refresh_token")"
body_has '.expires_in == "3600" and .token_type == "Bearer" and .refresh_token and .user_id
  and .project_id == env.PARENTAL_CLOUD_PROJECT' "refresh answer members"
id_token=$(jq -r .id_token "$dir/body")
expect 200 "GET with the refreshed token" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
expect 400 "refresh with a wrong grant type" "$(refresh "$refresh_token" password)"
ctl revoke >/dev/null
expect 400 "refresh after revocation" "$(refresh "$refresh_token")"
body_has '.error.message == "INVALID_REFRESH_TOKEN"' "revoked refresh error shape"

ctl lifetime 1 >/dev/null
sign_in pcA
body_has '.expiresIn == "1"' "sign-in does not state the set lifetime"
sleep 2
expect 401 "GET with an expired token" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
ctl lifetime 3600 >/dev/null
sign_in pcA

# --- Injected failures ----------------------------------------------------------
ctl fail get --status 503 --html >/dev/null
expect 503 "injected 503" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
grep -q '<html' "$dir/body" || fail "the injected answer is not HTML"
expect 200 "GET after the injected failure" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
ctl fail get --drop >/dev/null
status=0
call GET "$docs/pcs/pcA" -H "$(bearer)" >/dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a dropped connection still gave an answer"
ctl fail any --delay-ms 300 >/dev/null
started=$(date +%s%N)
expect 200 "delayed GET" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
(($(date +%s%N) - started >= 300000000)) || fail "the delay was not applied"

# --- The request record ------------------------------------------------------------
ctl requests >"$dir/record"
kinds=$(jq -r .kind "$dir/record" | tr '\n' ' ')
expected="issue_token issue_token issue_token sign_in sign_in sign_in get patch get"
expected+=" get get get get get get get get refresh get refresh refresh issue_token sign_in"
expected+=" get issue_token sign_in get get get get "
[ "$kinds" = "$expected" ] || fail "record kinds: $kinds"
jq -s -e '.[7] | .method == "PATCH" and .document == "pcs/pcA"
  and .update_mask == ["last_seen", "hostname"]
  and .query == "updateMask.fieldPaths=last_seen&updateMask.fieldPaths=hostname"
  and .body.fields.hostname.stringValue == "HOME-PC" and .status == 200
  and (.authorization | startswith("Bearer "))' "$dir/record" >/dev/null ||
  fail "PATCH record: $(sed -n 8p "$dir/record")"
jq -s -e '.[10] | .path | endswith("/documents/pcs/pcB")' "$dir/record" >/dev/null ||
  fail "the escaped path is not recorded decoded: $(sed -n 11p "$dir/record")"
jq -s -e '.[0] | .status == 400 and .authorization == null and .body == {}' "$dir/record" \
  >/dev/null || fail "issue token record: $(sed -n 1p "$dir/record")"
jq -s -e --arg r "$first_refresh_token" \
  '.[17] | .body == "grant_type=refresh_token&refresh_token=" + $r and .authorization == null' \
  "$dir/record" >/dev/null || fail "refresh record: $(sed -n 18p "$dir/record")"
jq -s -e '.[-4].injected == "status" and .[-4].status == 503 and .[-3].status == 200
  and .[-2].injected == "drop" and .[-2].status == 0 and .[-1].injected == "delay"
  and .[-1].status == 200' "$dir/record" >/dev/null || fail "injected entries"
n=$(wc -l <"$dir/record")
[ "$(ctl requests --since 17 --kind refresh | jq -r .index | tr '\n' ' ')" = "17 19 20 " ] ||
  fail "requests --since --kind: $(ctl requests --since 17 --kind refresh)"

# --- The panel ----------------------------------------------------------------------
ctl set-doc "pcs/pcA/accounts/Joe Doe" \
  '{"cloud_override":true,"extra_time_minutes":15,"ratio":0.5,"blocked_sites":["a.com"],"school":{"on":false},"note":null}' \
  >/dev/null
ctl set-doc pcs/pcA/accounts/ana '{"cloud_override":false}' >/dev/null
ctl set-doc pcs/pcB/accounts/bob '{"cloud_override":true}' >/dev/null
[ "$(ctl get-doc "pcs/pcA/accounts/Joe Doe")" = \
  '{"blocked_sites":["a.com"],"cloud_override":true,"extra_time_minutes":15,"note":null,"ratio":0.5,"school":{"on":false}}' ] ||
  fail "get-doc: $(ctl get-doc "pcs/pcA/accounts/Joe Doe")"
ctl get-doc "pcs/pcA/accounts/Joe Doe" --raw | jq -e '.fields.extra_time_minutes.integerValue == "15"' \
  >/dev/null || fail "the panel's integer is not an integerValue"
query='{"structuredQuery":{"from":[{"collectionId":"accounts"}],"where":{"fieldFilter":{"field":{"fieldPath":"cloud_override"},"op":"EQUAL","value":{"booleanValue":true}}}}}'
expect 200 "runQuery" "$(json_call POST "$docs/pcs/pcA:runQuery" "$query" -H "$(bearer)")"
names=$(jq -r '.[] | select(.document) | .document.name' "$dir/body")
[ "$names" = "projects/$PARENTAL_CLOUD_PROJECT/databases/(default)/documents/pcs/pcA/accounts/Joe Doe" ] ||
  fail "runQuery found: $names"
expect 403 "runQuery on another PC" "$(json_call POST "$docs/pcs/pcB:runQuery" "$query" -H "$(bearer)")"
ctl patch-doc "pcs/pcA/accounts/Joe Doe" '{"cloud_override":false,"extra_time_minutes":0}' >/dev/null
ctl get-doc "pcs/pcA/accounts/Joe Doe" |
  jq -e '.cloud_override == false and .extra_time_minutes == 0 and .ratio == 0.5' >/dev/null ||
  fail "patch-doc changed more or less than the named fields"
[ "$(ctl get-doc pcs/pcA/accounts/nobody)" = null ] || fail "get-doc of a missing document"
[ "$(ctl requests | wc -l)" -eq $((n + 2)) ] || fail "panel writes reached the request record"
status=0
ctl get-doc "pcs//bad" >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "cloudctl did not fail on a bad path ($status)"

# --- Held and trickled answers ---------------------------------------------------
ctl fail get --hold >/dev/null
call GET "$docs/pcs/pcA" -H "$(bearer)" >"$dir/held_status" &
held=$!
last_get_is() { ctl requests --kind get | jq -s -e ".[-1] | $1" >/dev/null; }
for _ in $(seq 100); do
  last_get_is '.status == null' && break
  sleep 0.1
done
last_get_is '.status == null' || fail "the held GET is not in the record, unanswered"
kill -0 "$held" 2>/dev/null || fail "the held GET was answered before its release"
ctl release >/dev/null
wait "$held"
[ "$(cat "$dir/held_status")" = 200 ] || fail "released GET: status $(cat "$dir/held_status")"
last_get_is '.status == 200 and .injected == "hold"' || fail "the held GET's record"
ctl fail get --trickle 40 --every-ms 100 >/dev/null
started=$(date +%s%N)
expect 200 "trickled GET" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
body_has '.name | endswith("/documents/pcs/pcA")' "the trickled answer is not whole"
chunks=$((($(wc -c <"$dir/body") + 39) / 40))
(($(date +%s%N) - started >= chunks * 100000000)) ||
  fail "the answer came faster than 40 bytes every 100 ms"
last_get_is '.status == 200 and .injected == "trickle"' || fail "the trickled GET's record"

# --- Reset -----------------------------------------------------------------------
ctl reset >/dev/null
[ "$(ctl requests | wc -l)" -eq 0 ] || fail "reset left the record"
[ "$(ctl get-doc pcs/pcA)" = null ] || fail "reset left the documents"
expect 401 "the old token after reset" "$(call GET "$docs/pcs/pcA" -H "$(bearer)")"
echo "local cloud test passed"
