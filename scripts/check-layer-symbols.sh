#!/usr/bin/env bash
# Fails when a layer's archive needs a symbol that only a layer above it defines: a call that goes
# up, which the include check cannot see (a declaration written out by hand, a member defined in
# a higher layer). Run on a native build directory after the build:
#   bash scripts/check-layer-symbols.sh build/release
set -euo pipefail

build=${1:?usage: check-layer-symbols.sh <build-dir>}
root=$(cd "$(dirname "$0")/.." && pwd)
# The order the build uses, from its one list.
read -r -a layers <<<"$(sed -n '/^set(KORVEX_LAYERS/,/)/p' "$root/cmake/KorvexSources.cmake" |
  sed 's/^set(KORVEX_LAYERS//' | tr -d '()' | tr -s ' \n' ' ')"

above=$(mktemp)
trap 'rm -f "$above" "$above.u"' EXIT
status=0
# From the top down: what the layers above define, against what this one needs.
for ((i = ${#layers[@]} - 1; i >= 0; i--)); do
  archive=$build/lib/libkorvex_${layers[i]}.a
  [[ -f $archive ]] || { echo "missing $archive" >&2; exit 2; }
  nm -u -j "$archive" 2>/dev/null | grep -v ':$' | sort -u > "$above.u" || true
  if [[ -s $above ]]; then
    while read -r symbol; do
      echo "${layers[i]} needs $(c++filt "$symbol"), which only a layer above defines" >&2
      status=1
    done < <(comm -12 "$above.u" "$above")
  fi
  nm --defined-only -j "$archive" 2>/dev/null | grep -v ':$' | sort -u |
    sort -u -m - "$above" > "$above.new"
  mv "$above.new" "$above"
done
exit $status
