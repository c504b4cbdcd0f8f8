#!/bin/sh
# The shared library must export BMPTrace and nothing else.
set -eu
library=$1
symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$symbols" != "BMPTrace" ]; then
  echo "exported symbols of $library:" >&2
  echo "$symbols" >&2
  exit 1
fi
