#!/bin/bash
# Layers only look down: platform, then common, then monitor and tray, then
# tools and tests. Prints every include of the project's own headers that
# reaches a higher layer, or a side layer, and fails if there is one.
set -euo pipefail
root=${1:?usage: layering_test.sh SOURCE_DIR}
cd "$root"

# The folders each layer may include from.
allowed_for() {
  case $1 in
    platform) echo "platform" ;;
    common) echo "platform common" ;;
    monitor) echo "platform common monitor" ;;
    tray) echo "platform common tray" ;;
    *) echo "" ;;  # tools and tests may include anything below them
  esac
}

status=0
for layer in platform common monitor tray; do
  [ -d "$layer" ] || continue
  allowed=$(allowed_for "$layer")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    if [[ " $allowed " != *" $target "* ]]; then
      echo "$file:$line: $layer includes $target: $text"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include\s+"[^"]+/' --include='*.h' --include='*.cpp' "$layer" || true)
done
[ $status -eq 0 ] && echo "every include looks down"
exit $status
