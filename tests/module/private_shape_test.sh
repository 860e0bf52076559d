#!/usr/bin/env bash
# The binary shape of a private Linux module (private/quellan_model.mexa64 or
# private/quellan_scene.mexa64): what it needs and exports, no C++ run-time, and that it loads
# on glibc 2.17 (the scene's threads bound to their first glibc version, libpthread.so.0 needed).
#   private_shape_test.sh model|scene MODULE
set -euo pipefail
kind=$1
module=$2
. "$(dirname "$0")/shape_common.sh"

# What each may need of the C library beyond the interface: memory and its copies (the
# compilers make calloc, memmove, memset and strlen of the code's own loops), the threads, and
# (allowed, not required: where they are not inlined) sqrt, fmin, fmax.
case "$kind" in
  model)
    needed=(libc.so.6 libm.so.6 libmex.so libmx.so)
    optional='sqrt@GLIBC_2.2.5'
    clib=(calloc@GLIBC_2.2.5 free@GLIBC_2.2.5 malloc@GLIBC_2.2.5 memcpy@GLIBC_2.14
          memmove@GLIBC_2.2.5 memset@GLIBC_2.2.5 strlen@GLIBC_2.2.5) ;;
  scene)
    needed=(libc.so.6 libm.so.6 libmex.so libmx.so libpthread.so.0)
    optional='(sqrt|fmin|fmax)@GLIBC_2.2.5'
    clib=(free@GLIBC_2.2.5 malloc@GLIBC_2.2.5 memcpy@GLIBC_2.14 memset@GLIBC_2.2.5
          nextafter@GLIBC_2.2.5 pthread_create@GLIBC_2.2.5 pthread_join@GLIBC_2.2.5
          sysconf@GLIBC_2.2.5) ;;
  *) echo "usage: private_shape_test.sh model|scene MODULE"; exit 2 ;;
esac

[ -f "$module" ] || { echo "FAIL: $module is missing"; exit 1; }

found=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
same "NEEDED" "$(printf '%s\n' "${needed[@]}" | sort)" "$found"

dynsyms=$(readelf --dyn-syms -W "$module" | awk 'NR > 3 && $8 != "" { print $5, $7, $8 }')
exports=$(awk '$2 != "UND" { print $3 }' <<<"$dynsyms" | sort)
same "exports" "$(printf '%s\n' MEX mexFunction@@MEX mexfilerequiredapiversion@@MEX | sort)" \
  "$exports"

imports=$(awk '$2 == "UND" && $1 != "WEAK" { print $3 }' <<<"$dynsyms" | sort)
interface=$(printf '%s\n' mexErrMsgIdAndTxt mxCreateDoubleMatrix@v7.3 mxGetPr mxGetM mxGetN \
  mxGetNumberOfElements mxIsDouble mxIsComplex mxIsSparse | sort)
same "interface imports" "$interface" "$(grep -v '@GLIBC_' <<<"$imports" || true)"
same "C library imports" "$(printf '%s\n' "${clib[@]}" | sort)" \
  "$(grep '@GLIBC_' <<<"$imports" | grep -v -x -E "$optional" || true)"
weak=$(awk '$2 == "UND" && $1 == "WEAK" { print $3 }' <<<"$dynsyms" | sed 's/@.*//' \
  | grep -v -x -E '__cxa_finalize|__gmon_start__|_ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable' || true)
same "weak imports" "" "$weak"

while read -r v; do
  [ -z "$v" ] && continue
  if [ "$(printf '%s\n' "$v" GLIBC_2.17 | sort -V | tail -1)" != GLIBC_2.17 ]; then
    bad "needs $v, newer than GLIBC_2.17"
  fi
done < <(readelf -V "$module" | awk '/Version needs section/ { on = 1 } on' | grep -o 'GLIBC_[0-9.]*' | sort -u)

[ "$fail" = 0 ] && echo "$kind module shape: ok"
exit "$fail"
