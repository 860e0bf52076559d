#!/usr/bin/env bash
# wine.sh PREFIX WINE64 WINESERVER PROGRAM [ARG...]: runs a Windows program under wine,
# headless, in the wine prefix PREFIX (made on first use), and passes on its exit status. Its
# standard output comes with the CR of the CRLF line ends removed.
#   wine.sh PREFIX WINE64 WINESERVER --wait   waits for the prefix's wine server to end
set -euo pipefail
prefix=$1 wine=$2 server=$3
shift 3
for tool in "$wine" "$server"; do
  [ -x "$tool" ] || { echo "FAIL: wine is missing ($tool): install Debian package wine64"; exit 1; }
done
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ "$1" = --wait ]; then
  "$server" -w
  exit 0
fi
[ "$1" = wineboot ] || [ -f "$1" ] || { echo "FAIL: $1 is missing (make)"; exit 1; }
mkdir -p "$prefix"
set +e
"$wine" "$@" | tr -d '\r'
status=${PIPESTATUS[0]}
exit "$status"
