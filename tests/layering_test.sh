#!/bin/bash
# Layers only look down: platform, then common, then monitor and tray, then
# tools and tests; and no operating-system header is included outside
# platform/. Prints every include that breaks either rule, and fails if there
# is one.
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
system_headers='unistd|poll|fcntl|pthread|dlfcn|signal|windows|winsock2|ws2tcpip|netdb|sys/|arpa/|netinet/|linux/'
while IFS= read -r hit; do
  echo "$hit: an operating-system header outside platform/"
  status=1
done < <(grep -rnE "^\s*#\s*include\s+<($system_headers)" --include='*.h' --include='*.cpp' \
           common monitor tray tools tests 2>/dev/null || true)

[ $status -eq 0 ] && echo "every include looks down, and system headers stay in platform/"
exit $status
