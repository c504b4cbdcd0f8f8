#!/bin/sh
# Runs a Windows program under Wine, quietly and in a prefix of its own, so
# that a test run neither reads nor changes the user's ~/.wine. The caller may
# set WINEPREFIX; start the server once before many runs (wine cmd /c exit)
# and stop it after them (wineserver -k), as .ci/cross does.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/bmptrace-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
if command -v wine >/dev/null 2>&1; then
  exec wine "$@"
fi
exec /usr/lib/wine/wine64 "$@"
