#!/usr/bin/env bash
# octave-package.sh TOP VERSION WORKDIR OUT MFILE... -- SRC_FILE... [-- TOP_FILE...]: the Octave
# package OUT (quellan-VERSION.tar.gz) from the repository TOP: DESCRIPTION and CITATION (from
# pkg/*.in, with the version, the date of the last commit, and from TOP/CITATION.cff the title,
# the year of the release and the project's address), COPYING (the LICENSE), INDEX, NEWS,
# post_install.m (which puts the help quellan.m beside the installed module), the given m-files
# under inst/ (paths relative to TOP/matlab), under src/ the Makefile, module.mk and the given
# sources and headers (paths relative to TOP/src), and the given files of TOP at the same paths
# (the public headers include/quellan/, which src/Makefile finds beside src/). The same files
# give the same bytes: sorted names, no owners, the time of the last commit.
set -euo pipefail
top=$1 version=$2 work=$3 out=$4
shift 4
# A top-level "key: value" of CITATION.cff, without quotes.
cff() { sed -n "s/^$1: *\"\{0,1\}\([^\"]*\)\"\{0,1\} *\$/\1/p" "$top/CITATION.cff" | head -1; }
title=$(cff title) released=$(cff date-released) url=$(cff repository-code)
if [ "$(cff version)" != "$version" ] || [ -z "$title" ] || [ -z "$released" ] || [ -z "$url" ]; then
  echo "CITATION.cff: version $(cff version) (expected $version), title, date-released and" \
       "repository-code must be given" >&2
  exit 1
fi
stage=$work/quellan-$version
rm -rf "$stage"
mkdir -p "$stage/inst" "$stage/src" "$(dirname "$out")"

# The package's date and its files' times: SOURCE_DATE_EPOCH where it is set, else the last
# commit's, else (sources without git) the release date of CITATION.cff: never the clock's.
case "${SOURCE_DATE_EPOCH:-}" in
  '' | *[!0-9]*) epoch=$(git -C "$top" log -1 --format=%ct 2>/dev/null ||
                        TZ=UTC date -d "$released 00:00:00" +%s) ;;
  *) epoch=$SOURCE_DATE_EPOCH ;;
esac
date=$(TZ=UTC date -d "@$epoch" +%F)
mtime="@$epoch"
for f in DESCRIPTION CITATION; do
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" -e "s/@YEAR@/${released%%-*}/" \
      -e "s|@URL@|$url|" -e "s|@TITLE@|$title|" "$top/pkg/$f.in" > "$stage/$f"
done
cp "$top/LICENSE" "$stage/COPYING"
cp "$top/pkg/INDEX" "$top/pkg/NEWS" "$top/pkg/post_install.m" "$stage/"
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  mkdir -p "$stage/inst/$(dirname "$1")"
  cp "$top/matlab/$1" "$stage/inst/$1"
  shift
done
[ $# -gt 0 ] && shift
cp "$top/pkg/src/Makefile" "$top/src/module.mk" "$stage/src/"
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  mkdir -p "$stage/src/$(dirname "$1")"
  cp "$top/src/$1" "$stage/src/$1"
  shift
done
[ $# -gt 0 ] && shift
for f in "$@"; do
  mkdir -p "$stage/$(dirname "$f")"
  cp "$top/$f" "$stage/$f"
done

tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$mtime" --mode=u+rwX,go+rX,go-w \
    -cf - "quellan-$version" | gzip -n > "$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
