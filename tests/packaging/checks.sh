# shellcheck shell=bash
# Checks shared by the packaging tests, sourced by them: an installed tree under a prefix.

fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# The library file, its SONAME and the SONAME link; the namelink of the development files.
check_library() {  # prefix, library directory, version
  local dir=$1/$2 real=libTarnell.Korvex.so.$3 major=${3%%.*}
  [[ -f $dir/$real && ! -L $dir/$real ]] || fail "$2/$real is missing"
  local soname
  soname=$(readelf -d "$dir/$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "libTarnell.Korvex.so.$major" ]] || fail "the library's SONAME is '$soname'"
  [[ -L $dir/$soname && $(readlink -f "$dir/$soname") == "$(readlink -f "$dir/$real")" ]] ||
    fail "$2/$soname is not a link to $real"
  [[ -L $dir/libTarnell.Korvex.so && -e $dir/libTarnell.Korvex.so ]] ||
    fail "$2/libTarnell.Korvex.so does not link to the library"
}

# Every public header of the source tree, and no other file, under include/tarnell.
check_headers() {  # prefix, source header directory
  local installed wanted
  installed=$(cd "$1/include/tarnell" 2>/dev/null && find . -type f | sort)
  wanted=$(cd "$2" && find . -type f -name '*.h' | sort)
  [[ $installed == "$wanted" ]] ||
    fail "installed headers differ from the source's: $(diff <(echo "$wanted") <(echo "$installed") | tr '\n' ' ')"
}

# The library looks for the transmitter beside the host or beside itself.
check_transmitter_beside_library() {  # prefix, library directory
  [[ -f $1/$2/Tarnell.logrelay && -x $1/$2/Tarnell.logrelay ]] ||
    fail "$2/Tarnell.logrelay is missing beside the library"
}

# The host of tests/packaging/host: the store is fresh, so no version is recorded, and the
# transmitter is found beside the library and run to its end.
check_host_output() {  # name, program
  local output
  output=$("$2" 2>&1) || fail "the $1 failed: $output"
  local wanted
  for wanted in "GetVersion -50003" "SendLogs 0" "TransmitterExit 0 0"; do
    grep -qx "$wanted" <<<"$output" || fail "the $1 did not print '$wanted': $output"
  done
}
