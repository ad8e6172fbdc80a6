#!/usr/bin/env bash
# Fails when a layer's archive needs a symbol that only a layer above it defines: a call that goes
# up, which the include check cannot see (a declaration written out by hand, a member defined in
# a higher layer). The same for the server's layers, where a layer may also not call the one beside
# it (services and report). Run on a native build directory after the build:
#   bash scripts/check-layer-symbols.sh build/release
set -euo pipefail

build=${1:?usage: check-layer-symbols.sh <build-dir>}
root=$(cd "$(dirname "$0")/.." && pwd)

# The words of `set(<name> ...)` in a CMake file, over one line or several.
cmake_list() {  # file, name
  awk -v name="$2" '
    !on && index($0, "set(" name) == 1 {
      rest = substr($0, length("set(" name) + 1)
      if (rest !~ /^[ )]/ && rest != "") next
      on = 1
      $0 = rest
    }
    on {
      done = sub(/\).*/, "")
      gsub(/"/, "")
      printf "%s ", $0
      if (done) exit
    }' "$1"
}

archive_of() {  # library name
  local archive=$build/lib/lib$1.a
  [[ -f $archive ]] || { echo "missing $archive" >&2; exit 2; }
  echo "$archive"
}
defined() { nm --defined-only -j "$1" 2>/dev/null | grep -v ':$' | sort -u || true; }
undefined() { nm -u -j "$1" 2>/dev/null | grep -v ':$' | sort -u || true; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The library: its order from its one list, from the top down: what the layers above define,
# against what this one needs.
read -r -a layers <<<"$(cmake_list "$root/cmake/KorvexSources.cmake" KORVEX_LAYERS)"
above=$work/above
: >"$above"
for ((i = ${#layers[@]} - 1; i >= 0; i--)); do
  archive=$(archive_of "korvex_${layers[i]}")
  undefined "$archive" >"$work/needs"
  if [[ -s $above ]]; then
    while read -r symbol; do
      echo "${layers[i]} needs $(c++filt "$symbol"), which only a layer above defines" >&2
      status=1
    done < <(comm -12 "$work/needs" "$above")
  fi
  defined "$archive" | sort -u -m - "$above" >"$work/above.new"
  mv "$work/above.new" "$above"
done

# The server: each layer against every layer it may not use (PlexonSources.cmake), for what it
# needs and neither it nor the layers it uses define.
plexon=$root/cmake/PlexonSources.cmake
read -r -a server_layers <<<"$(cmake_list "$plexon" PLEXON_LAYERS)"
for layer in "${server_layers[@]}"; do
  defined "$(archive_of "plexon_$layer")" >"$work/defines_$layer"
done
for layer in "${server_layers[@]}"; do
  read -r -a uses <<<"$(cmake_list "$plexon" "PLEXON_${layer^^}_BELOW")"
  : >"$work/own"
  for used in "$layer" "${uses[@]}"; do
    sort -u -m "$work/own" "$work/defines_$used" >"$work/own.new"
    mv "$work/own.new" "$work/own"
  done
  undefined "$(archive_of "plexon_$layer")" | comm -23 - "$work/own" >"$work/needs"
  for other in "${server_layers[@]}"; do
    [[ " $layer ${uses[*]} " == *" $other "* ]] && continue
    while read -r symbol; do
      echo "server layer $layer needs $(c++filt "$symbol"), which $other defines and $layer" \
        "may not use" >&2
      status=1
    done < <(comm -12 "$work/needs" "$work/defines_$other")
  done
done
exit $status
