#!/usr/bin/env bash
# The binary shape of the Linux model module (private/quellan_model.mexa64): what it needs and
# exports, no C++ run-time, and that it loads on glibc 2.17.
#   model_shape_test.sh MODULE
set -euo pipefail
module=$1
fail=0
bad() { echo "FAIL: $*"; fail=1; }
same() {  # same WHAT EXPECTED ACTUAL (sorted, one item a line)
  if [ "$2" != "$3" ]; then
    bad "$1"; echo "  expected:"; sed 's/^/    /' <<<"$2"; echo "  found:"; sed 's/^/    /' <<<"$3"
  fi
}

[ -f "$module" ] || { echo "FAIL: $module is missing"; exit 1; }

needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
same "NEEDED" "$(printf '%s\n' libc.so.6 libm.so.6 libmex.so libmx.so)" "$needed"

dynsyms=$(readelf --dyn-syms -W "$module" | awk 'NR > 3 && $8 != "" { print $5, $7, $8 }')
exports=$(awk '$2 != "UND" { print $3 }' <<<"$dynsyms" | sort)
same "exports" "$(printf '%s\n' MEX mexFunction@@MEX mexfilerequiredapiversion@@MEX | sort)" \
  "$exports"

imports=$(awk '$2 == "UND" && $1 != "WEAK" { print $3 }' <<<"$dynsyms" | sort)
interface=$(printf '%s\n' mexErrMsgIdAndTxt mxCreateDoubleMatrix@v7.3 mxGetPr mxGetM mxGetN \
  mxGetNumberOfElements mxIsDouble mxIsComplex mxIsSparse | sort)
same "interface imports" "$interface" "$(grep -v '@GLIBC_' <<<"$imports" || true)"
# The C library: memory and its copies (the compilers make calloc, memmove, memset and strlen of
# the code's own loops), sqrt where it is not inlined.
clib=$(grep '@GLIBC_' <<<"$imports" | grep -v -x -E 'sqrt@GLIBC_2.2.5' || true)
same "C library imports" "$(printf '%s\n' calloc@GLIBC_2.2.5 free@GLIBC_2.2.5 malloc@GLIBC_2.2.5 \
  memcpy@GLIBC_2.14 memmove@GLIBC_2.2.5 memset@GLIBC_2.2.5 strlen@GLIBC_2.2.5 | sort)" "$clib"
weak=$(awk '$2 == "UND" && $1 == "WEAK" { print $3 }' <<<"$dynsyms" | sed 's/@.*//' \
  | grep -v -x -E '__cxa_finalize|__gmon_start__|_ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable' || true)
same "weak imports" "" "$weak"

while read -r v; do
  [ -z "$v" ] && continue
  if [ "$(printf '%s\n' "$v" GLIBC_2.17 | sort -V | tail -1)" != GLIBC_2.17 ]; then
    bad "needs $v, newer than GLIBC_2.17"
  fi
done < <(readelf -V "$module" | awk '/Version needs section/ { on = 1 } on' | grep -o 'GLIBC_[0-9.]*' | sort -u)

[ "$fail" = 0 ] && echo "model module shape: ok"
exit "$fail"
