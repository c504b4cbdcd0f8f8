#!/bin/sh
# The shared library must export BMPTrace and nothing else, by its plain name.
# Usage: check_exports.sh LIBRARY NM OBJDUMP (the tools of the target's
# toolchain: nm reads an ELF library's dynamic symbols, objdump a DLL's export
# table).
set -eu
library=$1
nm=${2:-nm}
objdump=${3:-objdump}
case "$library" in
  *.dll)
    # The name table of the export directory: "[ordinal] name" lines.
    symbols=$("$objdump" -p "$library" |
      sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort) ;;
  *)
    symbols=$("$nm" -D --defined-only "$library" | awk '{print $3}' | sort) ;;
esac
if [ "$symbols" != "BMPTrace" ]; then
  echo "exported symbols of $library:" >&2
  echo "$symbols" >&2
  exit 1
fi
echo "$library exports BMPTrace only"
