#!/bin/sh
# The shared library must export BMPTrace and the bmptrace_ functions of the
# public header and nothing else, each by its plain name.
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
expected=$(printf '%s\n' BMPTrace bmptrace_create bmptrace_destroy bmptrace_free bmptrace_message \
  bmptrace_output_size bmptrace_set_limits bmptrace_set_overwrite bmptrace_set_threads bmptrace_strerror bmptrace_trace_file bmptrace_trace_memory \
  bmptrace_trace_memory_into bmptrace_trace_pixels bmptrace_version bmptrace_version_number | sort)
if [ "$symbols" != "$expected" ]; then
  echo "exported symbols of $library:" >&2
  echo "$symbols" >&2
  exit 1
fi
echo "$library exports BMPTrace and the bmptrace_ functions only"
