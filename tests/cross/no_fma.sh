#!/usr/bin/env bash
# no_fma.sh LLVM_OBJDUMP LLVM_MC MODULE...: no fused multiply-add instruction (vfmadd, vfmsub,
# vfnmadd, vfnmsub and their addsub forms, any width, FMA3 or FMA4) in any of the modules: every
# product is rounded on its own. The matcher is first shown to find them in code that has them.
set -euo pipefail
export LC_ALL=C
objdump=$1 mc=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }
fma() { grep -Ei '[[:space:]]vfn?m(add|sub)[a-z0-9]*[[:space:]]' || true; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' 'vfmadd231sd %xmm2, %xmm1, %xmm0' 'vfnmsub213pd %ymm2, %ymm1, %ymm0' \
  'vfmaddsub132ps %zmm2, %zmm1, %zmm0' 'vfmaddsd %xmm3, %xmm2, %xmm1, %xmm0' 'mulsd %xmm1, %xmm0' \
  | "$mc" -triple=x86_64 -mattr=+fma,+fma4,+avx512f -filetype=obj -o "$work/control.o"
found=$("$objdump" -d "$work/control.o" | fma | wc -l)
[ "$found" = 4 ] || fail "the matcher finds $found of the 4 fused multiply-adds of the control"

for module in "$@"; do
  [ -f "$module" ] || fail "$module is missing"
  "$objdump" -d "$module" > "$work/dis"
  # The code was read: the solver's square roots are there.
  grep -Eq '[[:space:]]v?sqrtsd[[:space:]]' "$work/dis" || fail "$module: no sqrtsd in its disassembly"
  hits=$(fma < "$work/dis")
  [ -z "$hits" ] || fail "$module has fused multiply-adds:"$'\n'"$(head -5 <<<"$hits")"
  echo "$module: $(grep -Ec '[[:space:]]v?mulsd[[:space:]]' "$work/dis") mulsd, no fused multiply-add"
done
