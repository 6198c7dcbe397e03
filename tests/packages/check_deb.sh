#!/bin/bash
# bash tests/packages/check_deb.sh SOURCE_DIR WORK_DIR TOOL VERSION CMAKE CPACK GENERATOR CC CXX
# The Debian packages, made as docs/install.md says (a build configured for
# /usr, then cpack -G DEB) and installed as a user installs them:
# apt-get install of the three .deb files. Each package's Depends must name
# what its binaries link, and lintian must find no error in any (it prints
# what it found). Then, from a folder outside the sources: bmpcharcoal on
# the PATH writes the bytes TOOL (the build's own) writes, man shows its
# page and bash-completion finds its completion; a C program builds with
# pkg-config and another with find_package(Zelvane), both write those
# bytes through the shared library, and dpkg-shlibdeps gives the first a
# dependency on libzelvane1 at the version its calls came in, as
# libzelvane1's symbols file (which must list exactly what its libraries
# export) says; and apt-get remove --purge takes away every
# file the packages installed.
# The machine is left as it was, whatever fails: the packages are removed
# on the way out. Only one such test runs on the machine at a time (a lock
# in /run/lock), and none starts where a package of these names, a
# bmpcharcoal on the PATH or a zelvane.pc is there already.
# Exit 77 (skipped) where not root or a tool is missing, unless
# ZELVANE_REQUIRE_ALL=1.
set -u
source_dir=$1 work=$2 tool=$3 version=$4 cmake=$5 cpack=$6 generator=$7 cc=$8 cxx=$9
packages=(libzelvane1 libzelvane-dev bmpcharcoal)
sample=$source_dir/samples/chelsea.bmp
jobs=${ZELVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}

cannot_run() {
  if [ "${ZELVANE_REQUIRE_ALL:-0}" = 1 ]; then
    echo "Debian package test: needs $1"
    exit 1
  fi
  echo "Debian package test skipped: needs $1"
  exit 77
}
# shellcheck source=tests/packages/common.sh
. "$(dirname "$0")/common.sh"
# Fails where a package of ours is installed: `when` says when it was seen.
none_installed() {
  local package status
  for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)
    case $status in
      ''|not-installed) ;;
      *) fail "$package is $status $1" ;;
    esac
  done
}

[ "$(id -u)" = 0 ] || cannot_run "root, to install the packages with apt-get"
lack=
for need in apt-get:apt dpkg:dpkg dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file \
            lintian:lintian man:man-db pkg-config:pkg-config gzip:gzip flock:util-linux \
            nm:binutils; do
  command -v "${need%%:*}" >/dev/null 2>&1 || lack="$lack ${need%%:*} (${need#*:})"
done
completion_framework=/usr/share/bash-completion/bash_completion
[ -r "$completion_framework" ] || lack="$lack $completion_framework (bash-completion)"
[ -z "$lack" ] || cannot_run "what it lacks:$lack"

# Another helper's run of this test, in another build, installs the same
# packages.
lock_dir=/run/lock
[ -d "$lock_dir" ] && [ -w "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/zelvane-packages.lock"
flock -w 900 9 || fail "another run of the package test held $lock_dir/zelvane-packages.lock for 15 minutes"

# What is there already would be tested instead of the packages, and would
# be removed with them.
none_installed "already; apt-get remove --purge it, then test again"
found=$(command -v bmpcharcoal) && fail "a bmpcharcoal is on the PATH already: $found"
pkg-config --exists zelvane && fail "pkg-config finds a zelvane already: $(pkg-config --variable=pcfiledir zelvane)"

installed=
outside=
cleanup() {
  if [ -n "$installed" ]; then
    apt-get remove --purge -y -qq "${packages[@]}" >/dev/null 2>&1 ||
      dpkg --purge "${packages[@]}" >/dev/null 2>&1
  fi
  [ -n "$outside" ] && rm -rf "$outside"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

rm -rf "$work"
mkdir -p "$work"
outside=$(mktemp -d /tmp/zelvane-deb.XXXXXX)

started=$(date +%s)
run "$cmake" -S "$source_dir" -B "$work/build" -G "$generator" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_INSTALL_PREFIX=/usr -DZELVANE_BUILD_TESTS=OFF -DZELVANE_WERROR=ON
run "$cmake" --build "$work/build" -j "$jobs"
run "$cpack" --config "$work/build/CPackConfig.cmake" -G DEB -B "$work/debs"
debs=()
for package in "${packages[@]}"; do
  deb=$work/debs/${package}_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "cpack made no $deb"
  debs+=("$deb")
done
echo "made ${debs[*]} in $(( $(date +%s) - started )) s"

# What each package depends on: what dpkg-shlibdeps read in its binaries
# (the library links the shared C++ run-time, the tool has it linked in),
# and for the development files, the library of the same version.
depends() {  # package, then what its Depends must name
  local package=$1 field
  shift
  field=$(dpkg-deb -f "$work/debs/${package}_${version}_"*.deb Depends)
  for name in "$@"; do
    grep -qF -- "$name" <<<"$field" || fail "$package depends on '$field', which lacks $name"
  done
  echo "$package: Depends: $field"
}
depends libzelvane1 "libc6 (>=" "libstdc++6 (>="
depends libzelvane-dev "libzelvane1 (= $version)"
depends bmpcharcoal "libc6 (>="
dpkg-deb -f "$work/debs/bmpcharcoal_${version}_"*.deb Depends | grep -q 'libstdc++' &&
  fail "bmpcharcoal depends on the shared C++ run-time, which it should have linked in"

# libzelvane1's symbols file names each library's exports, all of them and
# no other, each with the version that brought it: "SONAME SYMBOL VERSION".
symbols=$work/symbols
dpkg-deb --ctrl-tarfile "$work/debs/libzelvane1_${version}_"*.deb | tar -xO ./symbols >"$symbols" ||
  fail "libzelvane1 has no symbols file"
awk '/^[^ *#]/ { soname = $1 } /^ / { sub(/@Base$/, "", $1); print soname, $1, $2 }' "$symbols" |
  sort >"$work/symbols-listed"
mkdir "$work/libzelvane1"
dpkg-deb -x "$work/debs/libzelvane1_${version}_"*.deb "$work/libzelvane1"
for library in "$work/libzelvane1"/usr/lib/*/lib*.so.1; do
  nm -D --defined-only "$library" | awk -v soname="${library##*/}" 'NF == 3 { print soname, $3 }'
done | sort >"$work/symbols-exported"
listed=$(cut -d' ' -f1,2 "$work/symbols-listed")
[ "$listed" = "$(cat "$work/symbols-exported")" ] ||
  fail "the symbols file lists"$'\n'"$listed"$'\n'"where the libraries export"$'\n'"$(cat "$work/symbols-exported")"
echo "symbols: $(wc -l <"$work/symbols-listed") calls of $(grep -c '^[^ *#]' "$symbols") libraries"

# lintian: errors fail; warnings and notes are shown.
lintian_log=$work/lintian.log
lintian --display-info "${debs[@]}" >"$lintian_log" 2>&1
lintian_status=$?
grep -v "running with root privileges" "$lintian_log" | sed 's/^/lintian: /'
grep -q '^E: ' "$lintian_log" && fail "lintian found errors"
[ "$lintian_status" = 0 ] || fail "lintian exited with $lintian_status"
echo "lintian: $(grep -c '^E: ' "$lintian_log") errors, $(grep -c '^W: ' "$lintian_log") warnings," \
     "$(grep -c '^I: ' "$lintian_log") notes"

# Which of the packages' paths are there before they are installed: those
# (/usr, /usr/bin, ...) stay when the packages go.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||; /^$/d'
done | sort -u >"$work/paths"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] && echo "$path"
done <"$work/paths" >"$work/there-before"

installed=yes
run apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${debs[@]}"
for package in "${packages[@]}"; do
  got=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$package")
  [ "$got" = "installed $version" ] || fail "$package: $got, not installed $version"
  dpkg -L "$package"
done | grep -v '^/\.$' | sort -u >"$work/installed-paths"
echo "installed ${packages[*]}: $(wc -l <"$work/installed-paths") paths"

cd "$outside" || fail "cd $outside"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

# The tool on the PATH, on the sample, beside the build's own.
[ "$(command -v bmpcharcoal)" = /usr/bin/bmpcharcoal ] ||
  fail "bmpcharcoal on the PATH is '$(command -v bmpcharcoal)', not /usr/bin/bmpcharcoal"
run "$tool" "$sample" "$outside/expected.bmp"
run bmpcharcoal "$sample" "$outside/tool.bmp"
cmp "$outside/expected.bmp" "$outside/tool.bmp" || fail "the installed bmpcharcoal wrote other bytes"
bmpcharcoal --version | grep -qF "$version" || fail "bmpcharcoal --version does not say $version"
echo "bmpcharcoal: the build's bytes"

# Its manual page, as man finds and formats it, and its completion, as
# bash-completion loads it on demand.
page=$(MANPAGER=cat MANWIDTH=80 man bmpcharcoal 2>&1) ||
  fail "man bmpcharcoal: $page (does a dpkg path-exclude drop /usr/share/man?)"
for text in "bmpcharcoal - turn every colour of a BMP file" "EXIT STATUS" "Zelvane $version"; do
  grep -qF -- "$text" <<<"$page" || fail "man bmpcharcoal does not show '$text':"$'\n'"$page"
done
echo "man: $(man -w bmpcharcoal), $(wc -l <<<"$page") lines"
completion=$(bash --norc --noprofile -c '. "$1"; __load_completion bmpcharcoal && complete -p bmpcharcoal' \
             bash "$completion_framework" 2>&1)
[[ $completion == *"-F _bmpcharcoal bmpcharcoal"* ]] ||
  fail "bash-completion does not load the completion of bmpcharcoal: $completion"
echo "bash-completion: $completion"

# Programs built as users build them: with pkg-config, and with CMake's
# find_package, each from this folder and with nothing of the sources.
cp "$source_dir/tests/packages/host.c" "$source_dir/tests/packages/CMakeLists.txt" \
   "$source_dir/tests/install/framework_host.c" "$outside/"
flags=$(pkg-config --cflags --libs zelvane) || fail "pkg-config --cflags --libs zelvane"
[ "$(pkg-config --modversion zelvane)" = "$version" ] ||
  fail "pkg-config --modversion zelvane is $(pkg-config --modversion zelvane), not $version"
# shellcheck disable=SC2086 # the flags are words
run "$cc" host.c -o pc-host $flags
run ./pc-host "$sample" "$outside/pc-host.bmp"
cmp "$outside/expected.bmp" "$outside/pc-host.bmp" || fail "the pkg-config host wrote other bytes"
library=$(ldd ./pc-host | sed -n 's/^.*libzelvane\.so\.1 => \([^ ]*\).*$/\1/p')
[ "$(readlink -f "$library")" = "$(readlink -f "$(dpkg -L libzelvane1 | grep '/libzelvane\.so\.1$')")" ] ||
  fail "the pkg-config host loads '$library', not the package's library"
echo "pkg-config host ($flags): the build's bytes, through $library"
# A package of that program would depend on the library's package at the
# newest version among those that brought the calls it makes, as the
# library's symbols file tells dpkg-shlibdeps (which wants a debian/control).
needed=
while read -r call; do
  brought=$(awk -v call="$call" '$1 == "libzelvane.so.1" && $2 == call { print $3 }' "$work/symbols-listed")
  [ -n "$brought" ] || fail "pc-host calls $call, which the symbols file lacks"
  if [ -z "$needed" ] || dpkg --compare-versions "$brought" gt "$needed"; then needed=$brought; fi
done < <(nm -D --undefined-only pc-host | awk '{ print $NF }' | grep -E '^(Zv|BMPCharcoal)')
mkdir debian && touch debian/control
host_depends=$(dpkg-shlibdeps -O pc-host 2>/dev/null) || fail "dpkg-shlibdeps -O pc-host"
grep -qF "libzelvane1 (>= $needed)" <<<"$host_depends" ||
  fail "dpkg-shlibdeps gives a program that links the library $host_depends, not libzelvane1 (>= $needed)"
echo "dpkg-shlibdeps of the pkg-config host: $host_depends"

run "$cmake" -S "$outside" -B "$outside/build" -G "$generator" -DCMAKE_C_COMPILER="$cc"
run "$cmake" --build "$outside/build"
zelvane_dir=$(sed -n 's/^Zelvane_DIR:PATH=//p' "$outside/build/CMakeCache.txt")
grep -qxF "$zelvane_dir/ZelvaneConfig.cmake" <<<"$(dpkg -L libzelvane-dev)" ||
  fail "find_package(Zelvane) found $zelvane_dir, not libzelvane-dev's"
run "$outside/build/host" "$sample" "$outside/cmake-host.bmp"
cmp "$outside/expected.bmp" "$outside/cmake-host.bmp" || fail "the find_package host wrote other bytes"
run "$outside/build/framework_host"
echo "find_package host ($zelvane_dir): the build's bytes; the framework host passed"

# Removed, the packages leave nothing of theirs behind, and the loader's
# cache forgets the library (dpkg's ldconfig trigger).
cd / || fail "cd /"
run apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=300 "${packages[@]}"
installed=
none_installed "after apt-get remove --purge"
left=$(while read -r path; do
  grep -qxF "$path" "$work/there-before" && continue
  [ -e "$path" ] || [ -L "$path" ] && echo "$path"
done <"$work/installed-paths")
[ -z "$left" ] || fail "left behind after apt-get remove --purge:"$'\n'"$left"
ldconfig -p | grep -q 'libzelvane\.so' && fail "the loader's cache still lists libzelvane.so after removal"
hash -r  # bash remembers where it found the tool
command -v bmpcharcoal >/dev/null && fail "bmpcharcoal is still on the PATH after removal"
echo "removed: none of the $(wc -l <"$work/installed-paths") paths left but the" \
     "$(wc -l <"$work/there-before") that were there before"
echo "Debian packages: every check passed in $(( $(date +%s) - started )) s"
