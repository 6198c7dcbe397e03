#!/bin/sh
# Remakes the README's before-and-after pictures from the bundled sample.
# Needs ImageMagick's convert and a built bmpcharcoal (default build/).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$top/build/tools/bmpcharcoal}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$tool" "$top/samples/chelsea.bmp" "$tmp/charcoal.bmp"
convert "$top/samples/chelsea.bmp" "$top/docs/chelsea.png"
convert "$tmp/charcoal.bmp" "$top/docs/chelsea-charcoal.png"
