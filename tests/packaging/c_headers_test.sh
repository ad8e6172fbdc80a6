#!/usr/bin/env bash
# Every public header compiles on its own as strict C11: the flat interface is meant for C hosts.
# Arguments: C compiler, public header directory.
set -euo pipefail
cc=$1 headers=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/checks.sh
source "$here/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for header in "$headers"/*.h; do
  name=${header##*/}
  printf '#include <tarnell/%s>\n#include <tarnell/%s>\nint main(void) { return 0; }\n' \
    "$name" "$name" >"$work/${name%.h}.c"
  # Twice: the include guard holds.
  "$cc" -std=c11 -Wall -Wextra -Werror -pedantic -I"$headers/.." -c "$work/${name%.h}.c" \
    -o "$work/${name%.h}.o" || fail "<tarnell/$name> does not compile as C"
  count=$((count + 1))
done
((count > 0)) || fail "no header in $headers"
echo "c headers test: $count headers compile as C"
