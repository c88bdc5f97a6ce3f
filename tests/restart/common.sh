# Shared by the runners in this folder: the build's Wine prefix, and one
# filter of the suite run in a process of its own.
build=$(cd "$1" && pwd)
exe=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}

# run_one FILTER [VAR=VALUE...]: runs the suite's tests matching FILTER with the
# variables set; true only when exactly one test ran and passed (a skip fails).
run_one() {
  local filter=$1 out status
  shift
  out=$(env "$@" "$root/cmake/wine-run" "$exe" --gtest_filter="$filter" 2>&1)
  status=$?
  printf '%s\n' "$out"
  [ "$status" = 0 ] && grep -q '^\[  PASSED  \] 1 test\.' <<<"$out" && ! grep -q '^\[  SKIPPED \]' <<<"$out"
}
