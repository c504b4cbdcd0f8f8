#!/bin/sh
# Runs a Windows program under Wine, quietly and in a prefix of its own, so
# that a test run neither reads nor changes the user's ~/.wine. The caller may
# set WINEPREFIX; start the server once before many runs (wine cmd /c exit)
# and stop it after them (wineserver -k), as .ci/cross does. A prefix made
# before 32-bit Wine was installed cannot start 32-bit programs: remove it, and
# the next run makes it anew.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/bmptrace-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
if command -v wine >/dev/null 2>&1; then
  exec wine "$@"
fi
# Debian's loaders: the 64-bit one starts 32-bit programs with the 32-bit one.
if [ -x /usr/lib/wine/wine64 ]; then
  exec /usr/lib/wine/wine64 "$@"
fi
exec /usr/lib/wine/wine "$@"
