#!/usr/bin/env bash
# digest.sh QTABLE DIGESTS WORK [DATA] [--renew]: the answers of the core library, pinned across
# commits. For the table of problems (`qtable gen`, no real data) and, when DATA is given, for
# every track of each data set in it (`qtable tracks DATA <set>`), the SHA-256 of the problems
# and of `qtable solve`'s answers must be those in DIGESTS (tests/table/answers.sha256).
# --renew writes the digests of this build into DIGESTS instead: a deliberate step, committed
# with a message that says why the answers changed.
set -euo pipefail
qtable=$1 digests=$2 work=$3 data=${4:-} renew=${5:-}
mkdir -p "$work"
sets="table"
[ -n "$data" ] && sets="table dinosaur house"

digest() { sha256sum "$1" | cut -d' ' -f1; }

declare -A have=()
for set in $sets; do
  if [ "$set" = table ]; then
    "$qtable" gen > "$work/$set.problems"
  else
    "$qtable" tracks "$data" "$set" > "$work/$set.problems"
  fi
  "$qtable" solve "$work/$set.problems" > "$work/$set.answers"
  have[$set]="$(wc -l < "$work/$set.problems") $(digest "$work/$set.problems") $(digest "$work/$set.answers")"
done

if [ "$renew" = --renew ]; then
  [ -n "$data" ] || { echo "FAIL: renew with DATA, so that every data set is pinned"; exit 1; }
  {
    echo "# SHA-256 of the problems and of the core library's answers (qtable solve): the table of"
    echo "# problems and every track of each data set. Checked by make test (tests/table/digest.sh)."
    echo "# set  problems  sha256(problems)  sha256(answers)"
    for set in $sets; do echo "$set ${have[$set]}"; done
  } > "$digests"
  echo "wrote $digests"
  exit 0
fi

failed=0
for set in $sets; do
  want=$(awk -v s="$set" '$1 == s { print $2, $3, $4 }' "$digests")
  if [ -z "$want" ]; then
    echo "FAIL: $set: no digest in $digests"; failed=1; continue
  fi
  read -r n p a <<<"${have[$set]}"
  read -r wn wp wa <<<"$want"
  if [ "$n $p" != "$wn $wp" ]; then
    echo "FAIL: $set: the problems changed ($n problems, sha256 $p; pinned: $wn, $wp)"
    failed=1
  elif [ "$a" != "$wa" ]; then
    echo "FAIL: $set: the answers to its $n problems changed (sha256 $a; pinned: $wa)"
    failed=1
  else
    echo "ok   $set: $n problems, the pinned answers"
  fi
done
[ -n "$data" ] || echo "(no DATA: the data sets' digests not checked)"
if [ "$failed" != 0 ]; then
  echo "If the change is deliberate, renew the digests (cmake --build <build> --target"
  echo "table_digest, with DATA configured) and say in the commit message why the answers changed."
  exit 1
fi
