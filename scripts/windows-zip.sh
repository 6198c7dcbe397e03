#!/bin/sh
# The Windows zip of both architectures:
#   scripts/windows-zip.sh X64_BUILD X86_BUILD [OUTPUT_DIR]
# X64_BUILD and X86_BUILD are built folders of the presets mingw-w64 and
# mingw-w64-i686. cpack, with the 64-bit build's configuration, installs
# each build's zip components into one staging folder and zips it:
# OUTPUT_DIR (X64_BUILD/packages unless given)/Zelvane-VERSION-windows.zip
# holds x64/ and x86/ (each with Zelvane.dll, zvframework.dll, their import
# libraries and bmpcharcoal.exe), include/, README.txt, zelvane.def and
# LICENSE.txt. It prints the zip's path last.
set -eu
[ $# -ge 2 ] || { sed -n '2,/^set/{/^set/d;s/^# \{0,1\}//;p}' "$0" >&2; exit 2; }
x64=$(cd "$1" && pwd)
x86=$(cd "$2" && pwd)
out=${3:-$x64/packages}
for pair in "$x64:x64" "$x86:x86"; do
  build=${pair%:*} folder=${pair##*:}
  grep -q "zip_binaries;/$folder;" "$build/CPackConfig.cmake" 2>/dev/null || {
    echo "windows-zip.sh: $build is not a configured $folder Windows build" >&2; exit 2; }
done
# The cpack that belongs with the builds' cmake.
cpack=$(sed -n 's/^CMAKE_CPACK_COMMAND:INTERNAL=//p' "$x64/CMakeCache.txt")
# The 64-bit build's zip is Zelvane-VERSION-windows-x64; this one, of both,
# is Zelvane-VERSION-windows.
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)-x64")$/\1/p' "$x64/CPackConfig.cmake")
[ -n "$name" ] || { echo "windows-zip.sh: $x64/CPackConfig.cmake names no -x64 zip" >&2; exit 2; }
mkdir -p "$out"
"${cpack:-cpack}" --config "$x64/CPackConfig.cmake" -G ZIP -B "$out" \
  -D "CPACK_PACKAGE_FILE_NAME=$name" \
  -D "CPACK_INSTALL_CMAKE_PROJECTS=$x64;Zelvane;zip_binaries;/x64;$x86;Zelvane;zip_binaries;/x86;$x64;Zelvane;zip_common;/" \
  >"$out/windows-zip.log" 2>&1 || { cat "$out/windows-zip.log" >&2; exit 1; }
zip=$(sed -n 's/^CPack: - package: \(.*\.zip\) generated\.$/\1/p' "$out/windows-zip.log")
[ -f "$zip" ] || { cat "$out/windows-zip.log" >&2; exit 1; }
echo "$zip"
