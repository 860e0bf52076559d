#!/usr/bin/env bash
# octave-package.sh TOP VERSION WORKDIR OUT SRC_FILE...: the Octave package OUT
# (quellan-VERSION.tar.gz) from the repository TOP: DESCRIPTION, COPYING (the LICENSE), INDEX,
# post_install.m (which puts the help quellan.m beside the installed module), the m-files under
# inst/, and under src/ the Makefile, module.mk and the given sources and headers (paths
# relative to TOP/src). The same files give the same bytes: sorted names, no owners, the time of
# the last commit.
set -euo pipefail
top=$1 version=$2 work=$3 out=$4
shift 4
stage=$work/quellan-$version
rm -rf "$stage"
mkdir -p "$stage/inst/private" "$stage/src" "$(dirname "$out")"

date=$(git -C "$top" log -1 --format=%cs 2>/dev/null || date -u +%F)
mtime=$(git -C "$top" log -1 --format=%cI 2>/dev/null || echo 1970-01-01)
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$top/pkg/DESCRIPTION.in" > "$stage/DESCRIPTION"
cp "$top/LICENSE" "$stage/COPYING"
cp "$top/pkg/INDEX" "$top/pkg/post_install.m" "$stage/"
cp "$top"/matlab/*.m "$stage/inst/"
cp "$top"/matlab/private/*.m "$stage/inst/private/"
cp "$top/pkg/src/Makefile" "$top/src/module.mk" "$stage/src/"
for f in "$@"; do
  mkdir -p "$stage/src/$(dirname "$f")"
  cp "$top/src/$f" "$stage/src/$f"
done

tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$mtime" \
    -cf - "quellan-$version" | gzip -n > "$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
