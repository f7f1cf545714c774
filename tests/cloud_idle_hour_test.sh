#!/usr/bin/env bash
# What an idle PC costs the cloud: `monitor` on a simulated PC with three
# accounts and nobody logged on, its clock stepped by its own waits, against
# the local cloud. After the first call, the gateway must see one panel query
# every 20 simulated seconds, one heartbeat every 120, and nothing else, for
# at least an hour. Prints the counts.
# Usage: cloud_idle_hour_test.sh MONITOR SIMCTL CLOUD_GATEWAY CLOUDCTL
# with LOCAL_CLOUD_PROJECT and LOCAL_CLOUD_API_KEY set to monitor's own.
set -euo pipefail
# shellcheck source=tests/monitor_on_local_cloud.sh
source "$(dirname "$0")/monitor_on_local_cloud.sh"

# Tokens outlive the hour, so no refresh falls inside it.
LOCAL_CLOUD_LIFETIME=7200 start_local_cloud
make_pc 0
for user in ana bia rui; do "$simctl" add-account "$user"; done
start_monitor

is_heartbeat='(.method == "PATCH" and (.document | test("^pcs/[0-9a-f]+$")) and (.update_mask | length) > 0)'
heartbeat="select($is_heartbeat)"
heartbeats() { "$cloudctl" requests | jq -s "[.[] | $heartbeat] | length"; }
# 32 heartbeats cover the first call and a whole hour after it.
for _ in $(seq 2400); do
  [ "$(heartbeats)" -ge 32 ] && break
  sleep 0.1
done
kill "$monitor_pid"
wait "$monitor_pid" 2>/dev/null || true
monitor_pid=
"$cloudctl" requests >"$work/requests.jsonl"
[ "$(jq -s "[.[] | $heartbeat] | length" "$work/requests.jsonl")" -ge 32 ] ||
  fail "fewer than 32 heartbeats: $(jq -s "[.[] | $heartbeat] | length" "$work/requests.jsonl")"

# Each call from the second heartbeat on, as one letter: Q a query, H a
# heartbeat, anything else X.
pattern=$(jq -rs "
  ([.[] | $heartbeat | .index] | .[1]) as \$second |
  [.[] | select(.index >= \$second) |
   if $is_heartbeat then \"H\" elif .kind == \"query\" then \"Q\" else \"X\" end] | join(\"\")
" "$work/requests.jsonl")
[[ $pattern != *X* ]] || fail "calls other than queries and heartbeats: $pattern"
# One heartbeat then six queries, again and again, from the second heartbeat on.
[[ $pattern =~ ^(HQQQQQQ)+H ]] || fail "not one heartbeat per six queries: $pattern"

# The heartbeats' own times: exactly 120 simulated seconds apart.
steps=$(jq -rs "[.[] | $heartbeat | .body.fields.last_seen.timestampValue
                 | sub(\"\\\\.[0-9]+Z$\"; \"Z\") | fromdateiso8601]
                | [range(1; length) as \$i | .[\$i] - .[\$i - 1]] | unique | map(tostring)
                | join(\",\")" "$work/requests.jsonl")
[ "$steps" = 120 ] || fail "heartbeats apart by $steps s"

hour=$(jq -rs "
  ([.[] | $heartbeat | .index]) as \$h | [.[] | select(.index >= \$h[1] and .index < \$h[31])]
  | \"in the hour after the first call: \" + ([.[] | select(.kind == \"query\")] | length | tostring)
    + \" queries, \" + ([.[] | $heartbeat] | length | tostring) + \" heartbeats, \"
    + ([.[] | select(.kind != \"query\" and ($is_heartbeat | not))] | length | tostring) + \" other calls\"
" "$work/requests.jsonl")
echo "$hour"
[ "$hour" = "in the hour after the first call: 180 queries, 30 heartbeats, 0 other calls" ] ||
  fail "unexpected counts"
echo PASS
