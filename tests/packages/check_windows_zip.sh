#!/bin/bash
# bash tests/packages/check_windows_zip.sh ZIP SOURCE_DIR TOOL X64_WINE_RUN X86_WINE_RUN
# The Windows zip (scripts/windows-zip.sh) as a user gets it: unpacked into
# an empty folder outside the sources, it holds what README.txt says and
# nothing else; each architecture's Zelvane.dll exports the calls at their
# ordinals and its zvframework.dll is the shipped one, without test seams;
# and from that folder, under Wine (X64_WINE_RUN and X86_WINE_RUN, the
# builds' wrappers: wine64, and 32-bit wine in a win32 prefix), its
# bmpcharcoal.exe and a C host built with the mingw-w64 cross compiler
# against the unpacked header and import library, as README.txt says, both
# write the bytes TOOL (the native tool) writes from the sample.
set -u
zip=$(realpath "$1") source_dir=$(realpath "$2") tool=$(realpath "$3")
wine_x64=$(realpath "$4") wine_x86=$(realpath "$5")
sample=$source_dir/samples/chelsea.bmp
tests=$source_dir/tests

# shellcheck source=tests/packages/common.sh
. "$(dirname "$0")/common.sh"

scratch=$(mktemp -d /tmp/zelvane-zip.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
started=$(date +%s)
mkdir "$scratch/unpacked"
cd "$scratch/unpacked" || fail "cd $scratch/unpacked"
run cmake -E tar xf "$zip"
top=$scratch/unpacked/$(basename "$zip" .zip)
[ -d "$top" ] || fail "$(basename "$zip") has no top folder $(basename "$top")"

# What README.txt lists, and only that.
expected=$(for arch in x64 x86; do
  for file in Zelvane.dll zvframework.dll libZelvane.dll.a libzvframework.dll.a bmpcharcoal.exe; do
    echo "$arch/$file"
  done
done
printf '%s\n' include/zelvane.h include/zelvane_version.h include/zvframework.h \
  README.txt LICENSE.txt zelvane.def)
got=$(cd "$top" && find . -type f | sed 's|^\./||')
[ "$(sort <<<"$expected")" = "$(sort <<<"$got")" ] ||
  fail "the zip holds:"$'\n'"$(sort <<<"$got")"$'\n'"not:"$'\n'"$(sort <<<"$expected")"
grep -q $'\r$' "$top/README.txt" || fail "README.txt does not have Windows's line ends"

run "$tool" "$sample" "$scratch/expected.bmp"
cp "$tests/packages/host.c" "$top/"
for arch in x64 x86; do
  if [ "$arch" = x64 ]; then
    triplet=x86_64-w64-mingw32 wine=$wine_x64
  else
    triplet=i686-w64-mingw32 wine=$wine_x86
  fi
  folder=$top/$arch
  run cmake -DOBJDUMP="$(command -v "$triplet-objdump")" -DLIBRARY="$folder/Zelvane.dll" \
    -DALLOWED_DLLS=zvframework.dll -P "$tests/check_pe_exports.cmake"
  run cmake -DNM="$(command -v "$triplet-nm")" -DOBJDUMP="$(command -v "$triplet-objdump")" \
    -DLIBRARY="$folder/zvframework.dll" -P "$tests/check_framework_exports.cmake"
  cd "$folder" || fail "cd $folder"
  run "$wine" "$folder/bmpcharcoal.exe" "$sample" "$scratch/$arch-tool.bmp"
  cmp "$scratch/expected.bmp" "$scratch/$arch-tool.bmp" ||
    fail "$arch/bmpcharcoal.exe wrote other bytes than the native tool"
  # README.txt's command, from the zip's top folder.
  cd "$top" || fail "cd $top"
  run "$triplet-gcc" host.c -I include -L "$arch" -lZelvane -o "$arch/host.exe"
  cd "$folder" || fail "cd $folder"
  run "$wine" "$folder/host.exe" "$sample" "$scratch/$arch-host.bmp"
  cmp "$scratch/expected.bmp" "$scratch/$arch-host.bmp" ||
    fail "a host linked with $arch/libZelvane.dll.a wrote other bytes than the native tool"
  echo "$arch: exports and ordinals as zelvane.def says; bmpcharcoal.exe and a host" \
       "built with $triplet-gcc write the native tool's bytes"
done
echo "Windows zip $(basename "$zip"): every check passed in $(( $(date +%s) - started )) s"
