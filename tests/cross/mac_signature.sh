#!/usr/bin/env bash
# mac_signature.sh LLVM_OBJDUMP MODULE: the Apple silicon module carries an ad-hoc code signature
# that matches its bytes, as the linker wrote it (Apple silicon runs no unsigned code, and a
# bundle edited after the link no longer matches its signature):
#   - an LC_CODE_SIGNATURE whose data ends the file;
#   - a CodeDirectory, flagged ad hoc, hashing with SHA-256 every page before the signature;
#   - every page's hash as the CodeDirectory records it.
# The check is first shown to refuse a copy with one byte changed.
set -euo pipefail
export LC_ALL=C
objdump=$1 module=$2
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$module" ] || fail "$module is missing (make)"

# Big-endian integers and raw bytes of a file.
be() { local h; h=$(od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'); echo $((16#${h:-0})); }
hexat() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }

# verify FILE: prints what is wrong, or nothing.
verify() {
  local f=$1 off size total sb count i type cd=-1 flags hoff nslots limit hsize htype pshift page
  read -r off size < <("$objdump" --macho --private-headers "$f" |
    awk '/cmd LC_CODE_SIGNATURE/{t = 1} t && /dataoff/{o = $2} t && /datasize/{print o, $2; exit}')
  [ -n "${off:-}" ] || { echo "no LC_CODE_SIGNATURE"; return; }
  total=$(stat -c %s "$f")
  [ $((off + size)) -eq "$total" ] || { echo "the signature ($off + $size) does not end the file ($total)"; return; }
  [ "$(be "$f" "$off" 4)" = $((16#fade0cc0)) ] || { echo "no signature super blob at $off"; return; }
  count=$(be "$f" $((off + 8)) 4)
  for ((i = 0; i < count; i++)); do
    type=$(be "$f" $((off + 12 + 8 * i)) 4)
    [ "$type" = 0 ] && cd=$((off + $(be "$f" $((off + 16 + 8 * i)) 4)))
  done
  [ "$cd" -ge 0 ] || { echo "no CodeDirectory"; return; }
  [ "$(be "$f" "$cd" 4)" = $((16#fade0c02)) ] || { echo "bad CodeDirectory magic"; return; }
  flags=$(be "$f" $((cd + 12)) 4)
  hoff=$(be "$f" $((cd + 16)) 4)
  nslots=$(be "$f" $((cd + 28)) 4)
  limit=$(be "$f" $((cd + 32)) 4)
  hsize=$(be "$f" $((cd + 36)) 1)
  htype=$(be "$f" $((cd + 37)) 1)
  pshift=$(be "$f" $((cd + 39)) 1)
  [ $((flags & 2)) = 2 ] || { echo "not signed ad hoc (flags $flags)"; return; }
  [ "$hsize $htype" = "32 2" ] || { echo "hash size $hsize, type $htype (expected SHA-256)"; return; }
  [ "$limit" = "$off" ] || { echo "the signature covers $limit bytes, the code $off"; return; }
  page=$((1 << pshift))
  [ "$nslots" = $(((limit + page - 1) / page)) ] || { echo "$nslots hashes for $limit bytes"; return; }
  for ((i = 0; i < nslots; i++)); do
    local n=$page
    [ $((i * page + n)) -gt "$limit" ] && n=$((limit - i * page))
    local got want
    got=$(tail -c +$((i * page + 1)) "$f" | head -c "$n" | sha256sum | cut -d' ' -f1)
    want=$(hexat "$f" $((cd + hoff + 32 * i)) 32)
    [ "$got" = "$want" ] || { echo "page $i: hash $got, signed $want"; return; }
  done
  echo "ok $nslots $page"
}

result=$(verify "$module")
case "$result" in ok*) ;; *) fail "$module: $result" ;; esac
read -r _ pages pagesize <<<"$result"

# The control: one bit changed in the first page.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$module" "$work/edited"
at=$((pagesize / 2))
printf "\\x$(printf %02x $(($(be "$module" "$at" 1) ^ 1)))" |
  dd of="$work/edited" bs=1 seek="$at" conv=notrunc status=none
case "$(verify "$work/edited")" in
  "page 0: hash"*) ;;
  *) fail "the check does not notice a byte changed in the first page" ;;
esac

echo "$module: signed ad hoc, $pages pages of $pagesize bytes, every hash matches"
