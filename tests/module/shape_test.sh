#!/usr/bin/env bash
# The binary shape of the Linux module, as MATLAB binds it and as old Linux systems load it.
#   shape_test.sh MODULE LOADER
set -euo pipefail
module=$1
loader=$2
. "$(dirname "$0")/shape_common.sh"

[ -f "$module" ] || { echo "FAIL: $module is missing"; exit 1; }

header=$(readelf -h "$module")
grep -q 'Class:.*ELF64' <<<"$header" || bad "not ELF64"
grep -q 'Type:.*DYN' <<<"$header" || bad "not a shared object"
grep -q 'Machine:.*X86-64' <<<"$header" || bad "not x86-64"

# NEEDED: exactly the two interface libraries, libm and libc.
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
same "NEEDED" "$(printf '%s\n' libc.so.6 libm.so.6 libmex.so libmx.so)" "$needed"
# No run path: the host finds libmx and libmex; a directory of the building machine means nothing
# on the user's (and would make the file depend on where it was built).
paths=$(readelf -d "$module" | grep -E '\((RPATH|RUNPATH)\)' || true)
same "run paths" "" "$paths"

# Dynamic symbols: NAME@VERSION, defined or not.
dynsyms=$(readelf --dyn-syms -W "$module" | awk 'NR > 3 && $8 != "" { print $5, $7, $8 }')

# Exports: the two entry points with the version MEX (MEX itself is the version node's symbol).
exports=$(awk '$2 != "UND" { print $3 }' <<<"$dynsyms" | sort)
same "exports" "$(printf '%s\n' MEX mexFunction@@MEX mexfilerequiredapiversion@@MEX | sort)" \
  "$exports"
awk '$3 == "MEX" { exit ($2 == "ABS" ? 0 : 1) }' <<<"$dynsyms" || bad "MEX is not the version symbol"

# Imports: the interface exactly; from the C library fflush, stdout, malloc and free, from libm
# at most sqrt, fmin and fmax; the weak references of the C run-time's start files.
imports=$(awk '$2 == "UND" && $1 != "WEAK" { print $3 }' <<<"$dynsyms" | sed 's/@GLIBC_[0-9.]*$/@GLIBC/' | sort)
interface=$(printf '%s\n' mexErrMsgTxt mexErrMsgIdAndTxt mexPrintf mxCreateDoubleMatrix@v7.3 \
  mxGetPr mxGetM mxGetN mxGetNumberOfElements mxGetClassName mxIsDouble mxIsComplex mxIsSparse \
  | sort)
same "interface imports" "$interface" "$(grep -v '@GLIBC$' <<<"$imports" || true)"
clib=$(grep '@GLIBC$' <<<"$imports" | sed 's/@GLIBC$//' || true)
same "C library imports" "$(printf '%s\n' fflush free malloc stdout)" \
  "$(grep -v -x -E 'sqrt|fmin|fmax' <<<"$clib" || true)"
weak=$(awk '$2 == "UND" && $1 == "WEAK" { print $3 }' <<<"$dynsyms" | sed 's/@.*//' \
  | grep -v -x -E '__cxa_finalize|__gmon_start__|_ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable' || true)
same "weak imports" "" "$weak"

# Versions needed: v7.3 from libmx.so only, and nothing of glibc newer than 2.17.
verneed=$(readelf -V "$module" | awk '/Version needs section/ { on = 1 } on')
files=$(sed -n 's/.*File: \([^ ]*\).*/\1/p' <<<"$verneed" | sort)
same "files with versions needed" "$(printf '%s\n' libc.so.6 libm.so.6 libmx.so)" "$files"
mxversions=$(awk '/File:/ { f = $5 } /Name:/ && f == "libmx.so" { print $3 }' <<<"$verneed")
same "versions needed from libmx.so" "v7.3" "$mxversions"
while read -r v; do
  [ -z "$v" ] && continue
  if [ "$(printf '%s\n' "$v" GLIBC_2.17 | sort -V | tail -1)" != GLIBC_2.17 ]; then
    bad "needs $v, newer than GLIBC_2.17"
  fi
done < <(grep -o 'GLIBC_[0-9.]*' <<<"$verneed" | sort -u)

# No C++ run-time: no exception tables of its own, no personality routine; unwind tables kept,
# one of them covering mexFunction, so that a host error unwinds through it.
sections=$(readelf -S -W "$module")
grep -q ' \.eh_frame ' <<<"$sections" || bad "no .eh_frame"
grep -q ' \.eh_frame_hdr ' <<<"$sections" || bad "no .eh_frame_hdr"
grep -q ' \.gcc_except_table ' <<<"$sections" && bad "has .gcc_except_table"
entry=$(awk '$3 == "mexFunction@@MEX" { print $0 }' <<<"$dynsyms")
addr=$(readelf --dyn-syms -W "$module" | awk '$8 == "mexFunction@@MEX" { print $2 }')
# (whole outputs into variables first: with pipefail, grep -q closing a pipe early would fail it)
frames=$(readelf --debug-dump=frames "$module" 2>/dev/null)
grep -q "pc=0*${addr#0*}\.\." <<<"$frames" \
  || bad "no unwind entry starts at mexFunction ($addr)"

# No fused multiply-add anywhere.
disasm=$(objdump -d --no-show-raw-insn "$module")
if grep -E -q '\svfn?m(add|sub)' <<<"$disasm"; then
  bad "fused multiply-add instructions:"
  grep -E '\svfn?m(add|sub)' <<<"$disasm" | head -5
fi

# The trace switch and the print routines are in the module, local.
symtab=$(readelf -s -W "$module")
for s in _ZN7quellan5debugE _ZN7quellan9tri_pMat1EiiPKd _ZN7quellan9tri_pMat2EiiPKd \
         _ZN7quellan12tri_pMatgradEiiPKd _ZN7quellan8tri_pVecEiPKd _ZN7quellan11tri_pVecIntEiPKi; do
  awk -v s="$s" '$8 == s && $5 == "LOCAL" { found = 1 } END { exit !found }' <<<"$symtab" \
    || bad "$s is not a local symbol of the module"
done
awk '$8 == "_ZN7quellan5debugE" && $3 == 4 && $4 == "OBJECT" { found = 1 } END { exit !found }' \
  <<<"$symtab" || bad "debug is not a 4-byte object"

# mexfilerequiredapiversion writes 0x2017B and 0.
version=$("$loader" version "$module")
same "mexfilerequiredapiversion" "0x2017b 0" "$version"

[ "$fail" = 0 ] && echo "module shape ok: $module"
exit "$fail"
