#!/usr/bin/env bash
# same_flags.sh MAC_COMPILE_COMMANDS LINUX_COMPILE_COMMANDS [MAC_TARGET LINUX_TARGET]: the Linux
# build that stands in for a macOS module compiles the same sources with the same compiler and
# the same flags; only the target differs (and, for Linux, where the C library's four names are
# declared). The targets default to Intel's: x86_64-apple-macos10.15 and x86_64-linux-gnu.
set -euo pipefail
export LC_ALL=C
mac=$1 linux=$2 mac_target=${3:-x86_64-apple-macos10.15} linux_target=${4:-x86_64-linux-gnu}
fail() { echo "FAIL: $*"; exit 1; }
for f in "$mac" "$linux"; do [ -f "$f" ] || fail "$f is missing"; done
# One line per object of the module (targets quellan_mexmaci64 or quellan_mexmaca64, and
# quellan_clang_linux):
# "file<TAB>command", the object path dropped.
commands() {
  awk '/"command":/ { sub(/^ *"command": "/, ""); sub(/",$/, ""); c = $0 }
       /"file":/ { sub(/^ *"file": "/, ""); sub(/",?$/, "")
                   if (c ~ / -o CMakeFiles\/quellan_(mexmac[ia]64|clang_linux)\.dir\//) print $0 "\t" c }' "$1" |
    sed -E 's/ -o [^ ]+ / /; s/ -isystem [^ ]+\/linux-include / /; s/  +/ /g' | sort
}
targets() { grep -o -- '--target=[^ ]*' "$1" | sort -u | tr '\n' ' '; }
[ "$(targets "$mac")" = "--target=$mac_target " ] || fail "macOS targets: $(targets "$mac")"
[ "$(targets "$linux")" = "--target=$linux_target " ] || fail "Linux targets: $(targets "$linux")"
m=$(commands "$mac" | sed 's/--target=[^ ]*//') l=$(commands "$linux" | sed 's/--target=[^ ]*//')
[ "$(wc -l <<<"$m")" -ge 10 ] || fail "only $(wc -l <<<"$m") objects in $mac"
if [ "$m" != "$l" ]; then
  echo "FAIL: the compile commands differ:"
  diff <(echo "$m") <(echo "$l") | head -10
  exit 1
fi
echo "$(wc -l <<<"$m") objects, the same command for both targets:"
head -1 <<<"$m" | cut -f2
