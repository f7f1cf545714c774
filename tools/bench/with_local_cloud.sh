#!/usr/bin/env bash
# Runs COMMAND with the local cloud up (tools/cloud/local_cloud.sh) and its
# addresses in the environment, then stops the cloud. monitor's own project
# and key come from build/release/CMakeCache.txt unless LOCAL_CLOUD_PROJECT
# and LOCAL_CLOUD_API_KEY are set. Exits 3, running nothing, where the
# Firestore emulator is missing.
#
#   tools/bench/with_local_cloud.sh BIN_DIR COMMAND [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:?usage: $0 BIN_DIR COMMAND [ARGS...]}" && pwd)
shift
"$root/tools/cloud/local_cloud.sh" check >&2 || exit 3
cache=$root/build/release/CMakeCache.txt
setting() { sed -n "s/^$1:STRING=//p" "$cache" 2>/dev/null; }
export LOCAL_CLOUD_PROJECT=${LOCAL_CLOUD_PROJECT:-$(setting PARENTAL_PROJECT_ID)}
export LOCAL_CLOUD_API_KEY=${LOCAL_CLOUD_API_KEY:-$(setting PARENTAL_FIREBASE_API_KEY)}
work=$(mktemp -d /tmp/parental-bench-cloud-XXXXXX)
cleanup() {
  "$root/tools/cloud/local_cloud.sh" stop "$work" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/tools/cloud/local_cloud.sh" start "$work" "$bin/cloud-gateway" >/dev/null ||
  { echo "the local cloud did not start" >&2; exit 1; }
# shellcheck disable=SC1091
source "$work/env"
"$@"
