#!/usr/bin/env bash
# mac_shape.sh LLVM_OBJDUMP LLVM_NM MODULE [ARCH [HOST_IMPORTS]]: the macOS module has the shape
# the host binds. ARCH is x86_64 (the Intel module, the default) or arm64 (the Apple silicon
# module).
#   - a Mach-O x86-64 bundle (MH_BUNDLE) for macOS 10.15 and later, or arm64 for macOS 11;
#   - loads exactly @rpath/libmx.dylib, @rpath/libmex.dylib and /usr/lib/libSystem.B.dylib;
#   - binds from libmx and libmex exactly the interface functions the gateway calls (HOST_IMPORTS,
#     "library _name" a line, lists those of another gateway than quellan's), everything else
#     from libSystem;
#   - exports exactly _mexFunction and _mexfilerequiredapiversion, every other symbol local;
#   - compact unwind info that covers mexFunction, through which an error raised by the host
#     unwinds;
#   - mexfilerequiredapiversion writes 0x2017A and 0 (nothing can run it here: read its code).
set -euo pipefail
export LC_ALL=C
objdump=$1 nm=$2 module=$3 arch=${4:-x86_64} host_list=${5:-}
case "$arch" in
  x86_64) cpu_want=X86_64 minos_want=10.15 ;;
  arm64) cpu_want=ARM64 minos_want=11.0 ;;
  *) echo "FAIL: unknown architecture $arch"; exit 1 ;;
esac
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$module" ] || fail "$module is missing (make)"
list() { tr '\n' ' ' <<<"$1"; }

header=$("$objdump" --macho --private-headers "$module")
read -r magic cpu _ _ filetype _ < <(grep -A1 '^ *magic ' <<<"$header" | tail -1)
[ "$magic $cpu $filetype" = "MH_MAGIC_64 $cpu_want BUNDLE" ] \
  || fail "header is '$magic $cpu $filetype', expected 'MH_MAGIC_64 $cpu_want BUNDLE'"

# Built for macOS 10.15 (arm64: 11) and later.
build=$(awk '/cmd LC_BUILD_VERSION/{t = 1} t && /platform|minos/{printf "%s %s ", $1, $2} /ntools/{t = 0}' <<<"$header")
[ "$build" = "platform macos minos $minos_want " ] \
  || fail "build version: '$build', expected macos, minos $minos_want"

# Every command that brings in a library, with its name.
dylibs=$(awk '/^ +cmd LC_/{cmd = $2} / name /{if (cmd ~ /DYLIB|DYLINKER/) print cmd, $2}' \
  <<<"$header" | sort)
want_dylibs=$'LC_LOAD_DYLIB /usr/lib/libSystem.B.dylib\nLC_LOAD_DYLIB @rpath/libmex.dylib
LC_LOAD_DYLIB @rpath/libmx.dylib'
[ "$dylibs" = "$want_dylibs" ] || fail "libraries:"$'\n'"$dylibs"$'\n'"expected"$'\n'"$want_dylibs"

# Imports from the binding opcodes: "library symbol", one a line.
binds=$("$objdump" --macho --bind --lazy-bind --weak-bind "$module" | awk '
  /^Bind table:/ { t = "bind"; next }
  /^Lazy bind table:/ { t = "lazy"; next }
  /^Weak bind table:/ { t = "weak"; next }
  /^segment/ { next }
  t == "bind" && NF >= 7 { print $6, $7; next }
  t == "lazy" && NF >= 5 { print $4, $5; next }
  t == "weak" && NF >= 4 { print "weak", $NF }' | sort -u)
host=$(grep -E '^(libmx|libmex) ' <<<"$binds" || true)
want_host=$'libmex _mexErrMsgIdAndTxt\nlibmex _mexErrMsgTxt\nlibmex _mexPrintf
libmx _mxCreateDoubleMatrix_730\nlibmx _mxGetClassName\nlibmx _mxGetM\nlibmx _mxGetN
libmx _mxGetNumberOfElements\nlibmx _mxGetPr\nlibmx _mxIsComplex\nlibmx _mxIsDouble
libmx _mxIsSparse'
[ -n "$host_list" ] && want_host=$(sort "$host_list")
[ "$host" = "$want_host" ] || fail "binds from the host:"$'\n'"$host"$'\n'"expected"$'\n'"$want_host"
others=$(grep -vE '^(libmx|libmex|libSystem) ' <<<"$binds" || true)
[ -z "$others" ] || fail "other binds:"$'\n'"$others"
system=$(grep -E '^libSystem ' <<<"$binds" | cut -d' ' -f2)

# The symbol table agrees: undefined symbols are exactly the binds; defined external symbols
# are exactly the two entry points.
syms=$("$nm" -m "$module")
undef=$(awk '/\(undefined\)/{lib = $NF; sub(/\)$/, "", lib); print lib, $3}' <<<"$syms" | sort)
[ "$undef" = "$binds" ] || fail "undefined symbols:"$'\n'"$undef"$'\n'"but binds:"$'\n'"$binds"
globals=$(grep -v '(undefined)' <<<"$syms" | awk '$3 == "external" {print $4}' | sort)
[ "$globals" = $'_mexFunction\n_mexfilerequiredapiversion' ] \
  || fail "global symbols: $(list "$globals")"
trie=$("$objdump" --macho --exports-trie "$module" | awk '/^0x/{print $2}' | sort)
[ "$trie" = $'_mexFunction\n_mexfilerequiredapiversion' ] || fail "exports trie: $(list "$trie")"

# Unwind info: the entry covering mexFunction's address has an encoding (0 means none).
addr=$(awk '$NF == "_mexFunction" {print $1}' <<<"$syms")
unwind=$("$objdump" --macho --unwind-info "$module")
grep -q '^Contents of __unwind_info section' <<<"$unwind" || fail "no __unwind_info section"
enc=$(awk -v a=$((16#$addr)) '
  /function offset=/ && /encoding/ {
    split($0, f, "function offset="); split(f[2], g, ","); off = g[1]
    split($0, e, "="); enc = e[length(e)]
    o = 0; for (i = 3; i <= length(off); i++) o = o * 16 + index("0123456789abcdef", substr(off, i, 1)) - 1
    if (o <= a && o >= best) { best = o; code = enc }
  }
  END { print code }' <<<"$unwind")
case "$enc" in ""|0x00000000) fail "no unwind entry for mexFunction at 0x$addr" ;; esac

# mexfilerequiredapiversion: two stores of constants through its two arguments.
code=$("$objdump" --macho -d "$module" | awk '/^_mexfilerequiredapiversion:/{t = 1; next} /^_/{t = 0} t')
if [ "$arch" = x86_64 ]; then
  grep -Eq 'movl[[:space:]]+\$131450, \(%rdi\)' <<<"$code" || fail "no 0x2017A written to *arg1:"$'\n'"$code"
  grep -Eq 'movl[[:space:]]+\$0, \(%rsi\)' <<<"$code" || fail "no 0 written to *arg2:"$'\n'"$code"
else
  # 0x2017A = 2 << 16 | 378, made in a register and stored through x0; zero stored through x1.
  insns=$(awk -F'\t' '{print $3, $4}' <<<"$code" | tr '\n' ';')
  grep -Eq 'mov (w[0-9]+), #378;movk \1, #2, lsl #16;str \1, \[x0\];' <<<"$insns" \
    || fail "no 0x2017A written to *arg1:"$'\n'"$code"
  grep -Eq 'str wzr, \[x1\];' <<<"$insns" || fail "no 0 written to *arg2:"$'\n'"$code"
fi

echo "$module: $arch bundle; loads $(list "$(cut -d' ' -f2 <<<"$dylibs")")"
echo "  imports $(list "$(cut -d' ' -f2 <<<"$host")")"
echo "  from libSystem $(list "$system")"
echo "  exports $(list "$globals"); unwind encoding of mexFunction $enc; api version 0x2017A, 0"
