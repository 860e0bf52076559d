# What the binary shape tests of the Linux modules share (sourced): a failure is reported and
# remembered in $fail; same compares two sorted lists, one item a line.
fail=0
bad() { echo "FAIL: $*"; fail=1; }
same() {  # same WHAT EXPECTED ACTUAL (sorted, one item a line)
  if [ "$2" != "$3" ]; then
    bad "$1"; echo "  expected:"; sed 's/^/    /' <<<"$2"; echo "  found:"; sed 's/^/    /' <<<"$3"
  fi
}
