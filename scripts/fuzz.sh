#!/bin/sh
# Fuzzes the in-memory read-transform-write path with libFuzzer, under
# AddressSanitizer and UndefinedBehaviorSanitizer:
#   scripts/fuzz.sh [SECONDS]     (default 90)
# Builds with clang in build-check/fuzz, replays the saved inputs
# (fuzz/corpus, tests/bad), then fuzzes for SECONDS with a fixed seed.
# Inputs that find new paths go to build-check/fuzz/new-corpus; an input
# that crashes is saved as build-check/fuzz/crash-* and fails the run.
# Without clang or libFuzzer it skips with a message, unless
# ZELVANE_REQUIRE_ALL=1 (as in CI).
set -eu
# The comment above, without its "# ", up to the first line that is not one.
usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"; }
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-90}
case $seconds in
  -h|--help) usage; exit 0 ;;
  *[!0-9]*|'') echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;;
esac
out=$top/build-check/fuzz
jobs=${ZELVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}

missing() {
  if [ "${ZELVANE_REQUIRE_ALL:-0}" = 1 ]; then
    echo "fuzz.sh: fuzzing needs $1, which is not installed" >&2
    exit 1
  fi
  echo "== fuzz: skipped, $1 is not installed"
  exit 0
}

clang=
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null 2>&1; then clang=$c; break; fi
done
[ -n "$clang" ] || missing "clang (clang-14)"
cc=$(echo "$clang" | sed 's/clang++/clang/')

mkdir -p "$out"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$out/probe.cpp"
"$clang" -fsanitize=fuzzer,address,undefined "$out/probe.cpp" -o "$out/probe" 2>/dev/null ||
  missing "libFuzzer (libclang-rt-14-dev)"

echo "== fuzz ($seconds s)"
cmake -S "$top" -B "$out" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$clang" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVANE_FUZZ=ON -DZELVANE_SANITIZE=address,undefined \
  -DZELVANE_BUILD_TESTS=OFF -DZELVANE_BUILD_TOOLS=OFF -DZELVANE_WERROR=ON \
  >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build "$out" -j "$jobs" --target zelvane_charcoal_fuzzer

# A fresh folder for new inputs each time, so that a run depends only on
# the seed and the saved inputs.
rm -rf "$out/new-corpus"
mkdir -p "$out/new-corpus"
rm -f "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*
cd "$out"
if ! ./fuzz/zelvane_charcoal_fuzzer -seed=1 -max_total_time="$seconds" -max_len=4096 \
       -timeout=10 -rss_limit_mb=2048 -dict="$top/fuzz/bmp.dict" -print_final_stats=1 \
       -artifact_prefix="$out/" "$out/new-corpus" "$top/fuzz/corpus" "$top/tests/bad" \
       >"$out/fuzz.log" 2>&1; then
  tail -n 60 "$out/fuzz.log"
  echo "fuzz.sh: the fuzzer found a fault; the input is $(ls "$out"/crash-* "$out"/leak-* \
"$out"/timeout-* "$out"/oom-* 2>/dev/null | tr '\n' ' ')" >&2
  echo "fuzz.sh: fix it, then add the input to fuzz/corpus/ under a name saying what it is" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' \
  "$out/fuzz.log" || true
echo "== fuzz: no fault found"
