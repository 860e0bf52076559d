#!/usr/bin/env bash
# no_fma.sh LLVM_OBJDUMP LLVM_MC ARCH MODULE...: no fused multiply-add instruction in any of the
# modules: every product is rounded on its own. ARCH x86_64: vfmadd, vfmsub, vfnmadd, vfnmsub
# and their addsub forms, any width, FMA3 or FMA4. ARCH arm64: fmadd, fmsub, fnmadd, fnmsub and
# the vector forms fmla, fmls (arm64 compilers contract a*b+c unless told not to). The matcher is
# first shown to find them in code that has them.
set -euo pipefail
export LC_ALL=C
objdump=$1 mc=$2 arch=$3
shift 3
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$arch" in
  x86_64)
    fma() { grep -Ei '[[:space:]]vfn?m(add|sub)[a-z0-9]*[[:space:]]' || true; }
    control=('vfmadd231sd %xmm2, %xmm1, %xmm0' 'vfnmsub213pd %ymm2, %ymm1, %ymm0'
             'vfmaddsub132ps %zmm2, %zmm1, %zmm0' 'vfmaddsd %xmm3, %xmm2, %xmm1, %xmm0'
             'mulsd %xmm1, %xmm0')
    mcargs=(-triple=x86_64 -mattr=+fma,+fma4,+avx512f)
    sqrt='[[:space:]]v?sqrtsd[[:space:]]' mul='[[:space:]]v?mulsd[[:space:]]' mulname=mulsd
    ;;
  arm64)
    fma() { grep -Ei '[[:space:]](fn?m(add|sub)|fml[as])[[:space:]]' || true; }
    control=('fmadd d0, d1, d2, d3' 'fnmsub d0, d1, d2, d3' 'fmla v0.2d, v1.2d, v2.2d'
             'fmls v0.2d, v1.2d, v2.2d' 'fmul d0, d1, d2')
    mcargs=(-triple=aarch64)
    sqrt='[[:space:]]fsqrt[[:space:]]' mul='[[:space:]]fmul[[:space:]]+d' mulname=fmul
    ;;
  *) fail "unknown architecture $arch" ;;
esac
printf '%s\n' "${control[@]}" | "$mc" "${mcargs[@]}" -filetype=obj -o "$work/control.o"
found=$("$objdump" -d "$work/control.o" | fma | wc -l)
[ "$found" = 4 ] || fail "the matcher finds $found of the 4 fused multiply-adds of the control"

for module in "$@"; do
  [ -f "$module" ] || fail "$module is missing"
  "$objdump" -d "$module" > "$work/dis"
  # The code was read: the solver's square roots are there.
  grep -Eq "$sqrt" "$work/dis" || fail "$module: no square root in its disassembly"
  hits=$(fma < "$work/dis")
  [ -z "$hits" ] || fail "$module has fused multiply-adds:"$'\n'"$(head -5 <<<"$hits")"
  echo "$module: $(grep -Ec "$mul" "$work/dis") $mulname, no fused multiply-add"
done
