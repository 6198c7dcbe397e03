#!/bin/sh
# Builds and runs every test: scripts/check.sh [--sanitize=LIST] [--only=STAGE]
#   --sanitize=address,undefined   the native suite with sanitizers
#   --sanitize=thread              (any list GCC's -fsanitize takes)
#   --only=STAGE                   one stage of the plain run
# The plain run builds and tests, each in its own folder under build-check/:
#   lint      the house's own checks, first: clang-format-14 over every C
#             and C++ file (scripts/format.sh applies it), clang-tidy-14
#             (.clang-tidy) over lib/ and tools/; mypy --strict and flake8
#             over the Python package and its tests (python/pyproject.toml,
#             python/.flake8); tsc --checkJs and ESLint over web/
#             (web/eslint.config.mjs), both from web/package-lock.json
#   native    this machine (but the tests labelled packages)
#   windows   Zelvane.dll and the tests cross-built with mingw-w64, run under Wine
#   windows-i686  the same for 32-bit x86 Windows, run under 32-bit Wine (wine32)
#   arm       32-bit ARM soft-float, cross-built, run under qemu-arm
#   arm-neon  32-bit ARMv7 with NEON, cross-built, run under qemu-arm (Cortex-A15)
#   aarch64   64-bit ARM, cross-built, run under qemu-aarch64
#   web       the WebAssembly page (emscripten, and its PNG codec through npm),
#             tested in headless Chromium against the native tool
#   packages  what people install, each installed outside the checkout and
#             used there: from the native build (its CTest label packages)
#             the sdist and wheel through pip, the manual page and bash
#             completion, the Debian packages made by cpack through apt-get
#             (as root); the zip of both Windows builds under each Wine; the
#             npm package from the web build, in Node and, bundled by
#             esbuild, in Chromium. It takes the builds of the stages
#             before, and makes those that are not there.
# Stages whose toolchain is missing are skipped with a message, unless
# ZELVANE_REQUIRE_ALL=1 (as in CI), where a missing toolchain fails.
# ZELVANE_JOBS sets the build and test parallelism (default: all processors).
# Each stage reports how long it took.
set -eu
# The comment above, without its "# ", up to the first line that is not one.
usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"; }
top=$(cd "$(dirname "$0")/.." && pwd)
sanitize=
only=
for arg in "$@"; do
  case $arg in
    --sanitize=*) sanitize=${arg#--sanitize=} ;;
    --only=lint|--only=native|--only=packages|--only=windows|--only=windows-i686|--only=arm|--only=arm-neon|--only=aarch64|--only=web) only=${arg#--only=} ;;
    -h|--help) usage; exit 0 ;;
    *) echo "check.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
jobs=${ZELVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}
root=$top/build-check

# Every stage configures through its preset in CMakePresets.json, the one
# docs/install.md and docs/targets.md name for it, into a folder of its own here.
configure() {  # folder name, preset, then extra cmake arguments
  name=$1 preset=$2; shift 2
  (cd "$top" && cmake --preset "$preset" -B "$root/$name" -DZELVANE_WERROR=ON "$@") \
    >"$root/$name.configure.log" 2>&1 || { cat "$root/$name.configure.log"; return 1; }
}

# For the next run_suite: extra ctest arguments (a label), and the stage's
# name where it is not its folder's.
ctest_select=
stage_name=
run_suite() {  # name, preset, then extra cmake arguments
  name=$1 preset=$2; shift 2
  echo "== ${stage_name:-$name}"
  started=$(date +%s)
  configure "$name" "$preset" "$@"
  cmake --build "$root/$name" -j "$jobs"
  ctest --test-dir "$root/$name" -j "$jobs" --output-on-failure --no-tests=error $ctest_select
  echo "== ${stage_name:-$name}: passed in $(( $(date +%s) - started )) s"
}

missing() {  # stage, what is missing
  if [ "${ZELVANE_REQUIRE_ALL:-0}" = 1 ]; then
    echo "check.sh: $1 needs $2, which is not installed" >&2
    exit 1
  fi
  echo "== $1: skipped, $2 is not installed"
}

# The first of the tools named that is missing, or nothing.
first_missing() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool"; return; }
  done
}

wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }

mkdir -p "$root"
if [ -n "$sanitize" ]; then
  tag=$(echo "$sanitize" | tr ',' '-')
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    run_suite "native-$tag" native -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE="$sanitize"
  echo "== all checks passed"
  exit 0
fi

# The benchmarks are built in every plain stage (never run): they must keep
# compiling. Google Benchmark exists for this machine only.
bench=-DZELVANE_BUILD_BENCH=ON

# The house's checks of style and types, which build nothing but a
# configured tree for clang-tidy's compile_commands.json and the npm
# packages of web/package-lock.json. Each says which check failed.
lint_failed=
lint_check() {  # name, then the command
  name=$1; shift
  if "$@"; then echo "== lint: $name: clean"; else echo "== lint: $name: FAILED"; lint_failed="$lint_failed $name"; fi
}
if wanted lint; then
  echo "== lint"
  started=$(date +%s)
  lack=$(first_missing git clang-format-14 clang-tidy-14 mypy node npm)
  if [ -n "$lack" ]; then
    missing lint "$lack"
  elif ! /usr/bin/python3 -c 'import flake8' >/dev/null 2>&1; then
    missing lint "flake8 (python3-flake8)"
  else
    lint=$root/lint
    mkdir -p "$lint"
    # C and C++: the format, then clang-tidy with the native build's flags.
    # Each file that the format would change, by name; --dry-run itself
    # shows what it would change.
    lint_check clang-format sh -c 'cd "$1" && git ls-files -z "*.c" "*.cpp" "*.h" |
      xargs -0 -P "$2" -n 1 sh -c "clang-format-14 --dry-run --Werror \"\$0\" 2>/dev/null ||
        echo \"\$0: not in the format of .clang-format\"" | { ! grep .; }' sh "$top" "$jobs"
    configure lint-native native -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZELVANE_BUILD_TESTS=OFF || exit 1
    lint_check clang-tidy sh -c '/usr/bin/python3 -c "
import json, sys
top = sys.argv[1]
for entry in json.load(open(sys.argv[2])):
    name = entry[\"file\"]
    if name.startswith((top + \"/lib/\", top + \"/tools/\")): print(name)
" "$1" "$2/compile_commands.json" | sort -u |
      xargs -P "$3" -n 1 clang-tidy-14 -p "$2" --quiet 2>&1 |
      { ! grep -E -A3 "(warning|error):"; }' sh "$top" "$root/lint-native" "$jobs"
    # Python: Debian's mypy and flake8, run where their configurations are.
    lint_check mypy sh -c 'cd "$1/python" && mypy --cache-dir "$2/mypy" &&
      mypy --cache-dir "$2/mypy-3.8" --python-version 3.8 zelvane' sh "$top" "$lint"
    lint_check flake8 sh -c 'cd "$1/python" && /usr/bin/python3 -m flake8 zelvane tests setup.py' sh "$top"
    # JavaScript: TypeScript and ESLint as web/package-lock.json pins them,
    # installed here (not in web/, which holds no node_modules), with
    # ESLint's configuration copied beside them so that its imports resolve.
    if ! cmp -s "$top/web/package-lock.json" "$lint/package-lock.json" ||
       [ ! -d "$lint/node_modules" ]; then
      cp "$top/web/package.json" "$top/web/package-lock.json" "$lint/"
      (cd "$lint" && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund \
         --fetch-retries=1 --fetch-timeout=60000 >"$lint/npm.log" 2>&1) ||
        { cat "$lint/npm.log"; echo "check.sh: lint needs ESLint and TypeScript from npm" >&2; exit 1; }
    fi
    cp "$top/web/eslint.config.mjs" "$lint/"
    # The worker imports the PNG codec from where the build copies it into
    # the page (vendor/); here a folder beside web/ holds it under that name,
    # and rootDirs lays the two folders over each other.
    mkdir -p "$lint/page/vendor"
    ln -sfn ../../node_modules/fast-png "$lint/page/vendor/fast-png"
    # zelvane.js and the worker strictly but for the parameters left
    # unannotated; the page's own script without null checks (its elements
    # are in index.html). zelvane-wasm.d.ts declares what the build makes.
    ts_options='"allowJs": true, "checkJs": true, "noEmit": true, "strict": true,
      "noImplicitAny": false, "useUnknownInCatchVariables": false, "target": "es2022",
      "module": "es2022", "moduleResolution": "bundler", "types": [],
      "rootDirs": ["'"$top/web"'", "'"$lint/page"'"]'
    cat >"$lint/tsconfig.worker.json" <<JSON
{ "compilerOptions": { $ts_options, "lib": ["es2022", "webworker"] },
  "files": ["$top/web/zelvane.js", "$top/web/worker.js", "$top/web/node-globals.d.ts"] }
JSON
    cat >"$lint/tsconfig.page.json" <<JSON
{ "compilerOptions": { $ts_options, "strictNullChecks": false,
    "lib": ["es2022", "dom", "dom.iterable"] },
  "files": ["$top/web/app.js"] }
JSON
    lint_check tsc sh -c 'node "$1/node_modules/typescript/bin/tsc" -p "$1/tsconfig.worker.json" &&
      node "$1/node_modules/typescript/bin/tsc" -p "$1/tsconfig.page.json"' sh "$lint"
    lint_check eslint sh -c 'cd "$1/web" && node "$2/node_modules/eslint/bin/eslint.js" \
      -c "$2/eslint.config.mjs" "*.js" "*.mjs" "npm/test/*.mjs" "npm/test/app/*.js"' sh "$top" "$lint"
    if [ -n "$lint_failed" ]; then
      echo "check.sh: lint failed:$lint_failed (scripts/format.sh applies the C and C++ format)" >&2
      exit 1
    fi
    echo "== lint: passed in $(( $(date +%s) - started )) s"
  fi
fi

native_args=$bench
[ "${ZELVANE_REQUIRE_ALL:-0}" = 1 ] && native_args="$bench -DZELVANE_REQUIRE_BENCHMARK=ON"
if wanted native; then
  ctest_select="-LE packages"
  run_suite native native $native_args
  ctest_select=
  [ -x "$root/native/bench/zelvane_bench" ] ||
    echo "== native: zelvane_bench skipped, Google Benchmark (libbenchmark-dev) is not installed"
  # The Python tests say why they were skipped; CTest lists them as such.
  grep -h "^Python tests skipped:" "$root/native/Testing/Temporary/LastTest.log" 2>/dev/null |
    sed 's/^/== native: /' || true
fi

# wine64 lives outside PATH on Debian; Debian's wine32 puts the 32-bit
# loader beside it, as "wine".
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wine32=/usr/lib/wine/wine
[ -x "$wine32" ] || wine32=$(command -v wine || echo "wine (wine32)")

if wanted windows; then
  lack=$(first_missing x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres x86_64-w64-mingw32-widl \
                       x86_64-w64-mingw32-objdump "$wine64")
  if [ -n "$lack" ]; then
    missing windows "$lack"
  else
    run_suite windows mingw-w64 $bench
  fi
fi

if wanted windows-i686; then
  lack=$(first_missing i686-w64-mingw32-g++ i686-w64-mingw32-windres i686-w64-mingw32-widl \
                       i686-w64-mingw32-objdump "$wine32")
  if [ -n "$lack" ]; then
    missing windows-i686 "$lack"
  else
    run_suite windows-i686 mingw-w64-i686 $bench
  fi
fi

# A stage cross-built for Linux and run under qemu-user: the stage, its
# preset, the target's triplet and the name of its C library (found in
# /usr/TRIPLET/lib), then the programs it needs.
qemu_stage() {
  stage=$1 preset=$2 triplet=$3 libc=$4
  shift 4
  lack=$(first_missing "$@")
  if [ -n "$lack" ]; then
    missing "$stage" "$lack"
  elif [ ! -d "/usr/$triplet/lib" ]; then
    missing "$stage" "the $libc C library (/usr/$triplet/lib)"
  else
    run_suite "$stage" "$preset" $bench
  fi
}

if wanted arm; then
  qemu_stage arm arm-linux-gnueabi arm-linux-gnueabi ARM \
    arm-linux-gnueabi-g++ arm-linux-gnueabi-objdump qemu-arm
fi

# The NEON kernel, on the processors that have it.
if wanted arm-neon; then
  qemu_stage arm-neon armv7-neon arm-linux-gnueabi ARM \
    arm-linux-gnueabi-g++ qemu-arm
fi

if wanted aarch64; then
  qemu_stage aarch64 aarch64-linux-gnu aarch64-linux-gnu AArch64 \
    aarch64-linux-gnu-g++ aarch64-linux-gnu-objdump qemu-aarch64
fi
# The page and the npm package: the WebAssembly build, its PNG codec from
# the npm registry (web/package-lock.json, through npm ci, which also brings
# the bundler and TypeScript compiler the npm package's tests use) and the
# native tool both are held to. Sets web_python to a python3 with selenium
# (Debian's python3-selenium, or the python3 on PATH), for the browser.
# Returns 1 where the stage is skipped (what it lacks is said; CI fails).
web_python=
build_web() {  # the stage's name
  web_python=
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import selenium' >/dev/null 2>&1; then web_python=$candidate; break; fi
  done
  lack=$(first_missing emcc chromium chromedriver node npm)
  if [ -n "$lack" ]; then
    missing "$1" "$lack"
    return 1
  elif [ -z "$web_python" ]; then
    missing "$1" "python3-selenium"
    return 1
  fi
  # The npm package's tests hold it to the native tool built below.
  configure web wasm -DZELVANE_WEB_TOOL="$root/web-native/tools/bmpcharcoal" \
    -DPython3_EXECUTABLE="$(command -v "$web_python")" || exit 1
  # Without the registry (and nothing in npm's cache) the page has no PNG
  # codec: a machine that cannot reach it skips the stage, CI fails.
  if ! cmake --build "$root/web" --target zelvane_web_packages >"$root/web.packages.log" 2>&1; then
    if [ "${ZELVANE_REQUIRE_ALL:-0}" = 1 ]; then
      cat "$root/web.packages.log"
      echo "check.sh: $1 needs the page's packages from the npm registry, and npm ci failed" >&2
      exit 1
    fi
    echo "== $1: skipped, npm ci could not install the page's packages" \
         "(is the npm registry reachable?): see $root/web.packages.log"
    return 1
  fi
  configure web-native native -DZELVANE_BUILD_TESTS=OFF || exit 1
  cmake --build "$root/web-native" -j "$jobs" --target bmpcharcoal
  cmake --build "$root/web" -j "$jobs"
}

# The page in headless Chromium (web/test/browser_test.py).
if wanted web; then
  echo "== web"
  started=$(date +%s)
  if build_web web; then
    "$web_python" "$top/web/test/browser_test.py" --page "$root/web/web" \
      --tool "$root/web-native/tools/bmpcharcoal" --artifacts "$root/web"
    echo "== web: passed in $(( $(date +%s) - started )) s"
  fi
fi

# What people install, each installed as its users install it, outside the
# checkout, and used there; last, since it takes the builds of the stages
# before (and makes them where they are not there yet):
if wanted packages; then
  # The native build's tests labelled packages: the sdist and wheel through
  # pip, the manual page and completion, the Debian packages through apt-get.
  stage_name="packages: native" ctest_select="-L packages"
  run_suite native native $native_args
  stage_name= ctest_select=
  grep -h "^Python tests skipped:" "$root/native/Testing/Temporary/LastTest.log" 2>/dev/null |
    sed 's/^/== packages: /' || true

  # Both Windows builds in one zip: the DLLs, import libraries and tool of
  # the windows stages, unpacked and run from there under each Wine, beside
  # the native tool.
  lack=$(first_missing x86_64-w64-mingw32-gcc x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres \
                       x86_64-w64-mingw32-widl x86_64-w64-mingw32-objdump x86_64-w64-mingw32-nm \
                       i686-w64-mingw32-gcc i686-w64-mingw32-g++ i686-w64-mingw32-windres \
                       i686-w64-mingw32-widl i686-w64-mingw32-objdump i686-w64-mingw32-nm \
                       "$wine64" "$wine32")
  if [ -n "$lack" ]; then
    missing "packages: windows zip" "$lack"
  else
    echo "== packages: windows zip"
    started=$(date +%s)
    [ -f "$root/windows/CMakeCache.txt" ] || configure windows mingw-w64 $bench
    [ -f "$root/windows-i686/CMakeCache.txt" ] || configure windows-i686 mingw-w64-i686 $bench
    # Whole, as cpack wants them: it makes its project's default target
    # first (on one processor), which is quick only once it is built.
    for name in windows windows-i686; do
      cmake --build "$root/$name" -j "$jobs" >/dev/null
    done
    zip=$("$top/scripts/windows-zip.sh" "$root/windows" "$root/windows-i686" "$root/windows-zip")
    bash "$top/tests/packages/check_windows_zip.sh" "$zip" "$top" "$root/native/tools/bmpcharcoal" \
      "$root/windows/wine-run" "$root/windows-i686/wine-run"
    echo "== packages: windows zip: passed in $(( $(date +%s) - started )) s"
  fi

  # The npm package from the WebAssembly build (its tests, web/npm/test/,
  # are that build's CTest tests): under Node, and bundled in Chromium.
  echo "== packages: npm"
  started=$(date +%s)
  # The web stage's build where it made one, else one made here.
  if { [ -f "$root/web/CMakeCache.txt" ] && [ -x "$root/web-native/tools/bmpcharcoal" ] &&
       cmake --build "$root/web" -j "$jobs"; } || build_web "packages: npm"; then
    ctest --test-dir "$root/web" -j "$jobs" --output-on-failure --no-tests=error
    echo "== packages: npm: passed in $(( $(date +%s) - started )) s"
  fi
fi
echo "== all checks passed"
