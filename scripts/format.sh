#!/bin/sh
# Applies .clang-format to every C and C++ file of the checkout, in place:
# what scripts/check.sh --only=lint then holds them to.
set -eu
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 -i
