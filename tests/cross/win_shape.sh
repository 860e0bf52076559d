#!/usr/bin/env bash
# win_shape.sh OBJDUMP MODULE [HOST_IMPORTS]: the Windows module has the shape the host binds.
#   - an x86-64 DLL;
#   - exports exactly mexFunction (ordinal 1) and mexfilerequiredapiversion (ordinal 2);
#   - imports from libmex.dll and libmx.dll exactly the interface functions the gateway calls,
#     and otherwise only from the C run-time msvcrt.dll and KERNEL32.dll (libgcc and libstdc++
#     are linked statically or not at all); HOST_IMPORTS, "dll name" a line, lists those of
#     another gateway than quellan's;
#   - an exception directory (.pdata), through which an error raised by the host unwinds.
set -euo pipefail
export LC_ALL=C
objdump=$1 module=$2 host_list=${3:-}
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$module" ] || fail "$module is missing (make)"
p=$("$objdump" -p "$module")

grep -q 'file format pei-x86-64' <<<"$p" || fail "not a PE32+ x86-64 image"
chars=$(awk '/^Characteristics/{c=1; next} c && /^\t/{print; next} {c=0}' <<<"$p")
grep -qx $'\tDLL' <<<"$chars" \
  || fail "not a DLL"
grep -Eq '^Entry 3 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Exception Directory' <<<"$p" \
  || fail "no exception directory (unwind info)"

# Exports: "ordinal name", the ordinal being the index in the ordinal table plus the base.
exports=$(awk '
  /Ordinal Base/ { base = $NF }
  /^\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
  t && /^\t\[/ { gsub(/[\[\]]/, ""); print $1 + base, $2; next }
  t { t = 0 }' <<<"$p")
want_exports=$'1 mexFunction\n2 mexfilerequiredapiversion'
[ "$exports" = "$want_exports" ] || fail "exports are"$'\n'"$exports"$'\n'"expected"$'\n'"$want_exports"
n_eat=$(awk '/^\tExport Address Table/{print $NF; exit}' <<<"$p")
[ "$((16#${n_eat:-0}))" = 2 ] || fail "the export address table has $n_eat entries, expected 2"

# Imports: "dll symbol", one a line.
imports=$(awk '
  /DLL Name:/ { dll = $3; next }
  dll && /^\t[0-9a-f]+\t/ { print dll, $3; next }
  /^$/ { dll = "" }' <<<"$p" | sort)
dlls=$(cut -d' ' -f1 <<<"$imports" | sort -u | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll libmex.dll libmx.dll msvcrt.dll " ] \
  || fail "imports from: $dlls(expected KERNEL32.dll libmex.dll libmx.dll msvcrt.dll)"
want_host=$'libmex.dll mexErrMsgIdAndTxt\nlibmex.dll mexErrMsgTxt\nlibmex.dll mexPrintf
libmx.dll mxCreateDoubleMatrix_730\nlibmx.dll mxGetClassName\nlibmx.dll mxGetM\nlibmx.dll mxGetN
libmx.dll mxGetNumberOfElements\nlibmx.dll mxGetPr\nlibmx.dll mxIsComplex\nlibmx.dll mxIsDouble
libmx.dll mxIsSparse'
[ -n "$host_list" ] && want_host=$(sort "$host_list")
host=$(grep -E '^(libmx|libmex)\.dll ' <<<"$imports" || true)
[ "$host" = "$want_host" ] || fail "imports from the host are"$'\n'"$host"$'\n'"expected"$'\n'"$want_host"

echo "$module: DLL, exports $(tr '\n' ' ' <<<"$exports"), $(wc -l <<<"$imports") imports from $dlls"
