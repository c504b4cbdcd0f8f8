#!/bin/sh
# Every long option that `bmptrace --help` lists is described in the manual
# page and in the README too, so that the three cannot drift apart.
# Usage: check_options_documented.sh TOOL MANUAL README [EMULATOR...]
set -eu
tool=$1
manual=$2
readme=$3
shift 3
options=$("$@" "$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ]
missing=0
for option in $options; do
  if ! sed 's/\\-/-/g' "$manual" | grep -q -- "$option"; then
    echo "$option: not in $manual" >&2
    missing=1
  fi
  if ! grep -q -- "$option" "$readme"; then
    echo "$option: not in $readme" >&2
    missing=1
  fi
done
[ "$missing" = 0 ]
echo "every option of --help is in the manual and the README"
