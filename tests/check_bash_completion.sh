#!/bin/bash
# bash tests/check_bash_completion.sh COMPLETION TOOL
# Sources the completion in bash, with Debian's bash-completion loaded and
# without it, and asks it what each line completes to: the options --help
# names, directories after -o, numbers after -j, BMP files and folders
# elsewhere. Exit 77 (skipped) where bash-completion is missing, unless
# ZELVANE_REQUIRE_ALL=1.
set -u
completion=$(realpath "$1") tool=$(realpath "$2")
framework=/usr/share/bash-completion/bash_completion
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/photos" "$scratch/out"
touch "$scratch/photos/a.bmp" "$scratch/photos/B.BMP" "$scratch/photos/notes.txt"
mkdir "$scratch/photos/more"
cd "$scratch" || exit 1

# The options --help names, one a line, sorted.
help_options=$("$tool" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' |
               tr -d ' ,' | sort -u)
[ -n "$help_options" ] || { echo "'$tool --help' names no options"; exit 1; }

failures=0
# complete WITH_FRAMEWORK LINE...: what the completion offers for the words
# of LINE, the last one being completed; sorted, one a line.
complete_line() {
  with=$1; shift
  bash --norc --noprofile -c '
    with=$1 framework=$2 completion=$3; shift 3
    [ "$with" = yes ] && . "$framework"
    . "$completion"
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _bmpcharcoal bmpcharcoal "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$with" "$framework" "$completion" "$@" |
    sed 's/=$//; /^$/d' | sort -u
}

check() {  # with, expected (lines), then the line's words
  with=$1 expected=$2; shift 2
  got=$(complete_line "$with" "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAILED ($with bash-completion): '$*' completes to:"; echo "$got"
    echo "expected:"; echo "$expected"
    failures=$((failures + 1))
  fi
}

modes=no
if [ -r "$framework" ]; then
  modes="yes no"
elif [ "${ZELVANE_REQUIRE_ALL:-0}" = 1 ]; then
  echo "bash completion test: needs bash-completion ($framework), which is not installed"
  exit 1
fi
jobs_max=$(nproc 2>/dev/null || echo 8)
for with in $modes; do
  check "$with" "$help_options" bmpcharcoal -
  check "$with" "$(printf '%s\n' "$help_options" | grep '^--')" bmpcharcoal --
  check "$with" "--output-dir" bmpcharcoal --out
  check "$with" "--in-place" bmpcharcoal photos/a.bmp --in
  check "$with" "$(printf 'photos/B.BMP\nphotos/a.bmp\nphotos/more\n')" bmpcharcoal -i photos/
  check "$with" "photos/more" bmpcharcoal -o photos/
  check "$with" "out" bmpcharcoal --output-dir o
  check "$with" "$(seq 1 "$jobs_max" | grep '^1' | sort -u)" bmpcharcoal -j 1
  check "$with" "$(printf 'photos/B.BMP\nphotos/a.bmp\nphotos/more\n')" bmpcharcoal -- photos/
  check "$with" "" bmpcharcoal --version ""
done
if [ "$failures" != 0 ]; then
  echo "$failures completions were wrong"
  exit 1
fi
[ "$modes" = no ] && { echo "bash completion test skipped: bash-completion ($framework) is not installed; tried without it only"; exit 77; }
echo "bash completion: every case passed, with bash-completion and without"
