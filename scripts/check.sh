#!/bin/sh
# Builds and runs every test: scripts/check.sh [--sanitize=LIST]
#   --sanitize=address,undefined   the same suite with sanitizers
#                                  (any list GCC's -fsanitize takes)
# Each configuration builds in its own folder under build-check/.
# Stages whose toolchain is missing are skipped with a message, unless
# ZELVANE_REQUIRE_ALL=1 (as in CI), where a missing toolchain fails.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=
for arg in "$@"; do
  case $arg in
    --sanitize=*) sanitize=${arg#--sanitize=} ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "check.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
jobs=$(nproc 2>/dev/null || echo 2)
root=$top/build-check

run_suite() {  # name, then extra cmake arguments
  name=$1; shift
  echo "== $name"
  cmake -S "$top" -B "$root/$name" -DZELVANE_WERROR=ON "$@" >"$root/$name.configure.log" 2>&1 ||
    { cat "$root/$name.configure.log"; return 1; }
  cmake --build "$root/$name" -j "$jobs"
  ctest --test-dir "$root/$name" -j "$jobs" --output-on-failure --no-tests=error
}

missing() {  # stage, what is missing
  if [ "${ZELVANE_REQUIRE_ALL:-0}" = 1 ]; then
    echo "check.sh: $1 needs $2, which is not installed" >&2
    exit 1
  fi
  echo "== $1: skipped, $2 is not installed"
}

mkdir -p "$root"
if [ -n "$sanitize" ]; then
  tag=$(echo "$sanitize" | tr ',' '-')
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    run_suite "native-$tag" -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE="$sanitize"
else
  run_suite native -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
echo "== all checks passed"
