#!/usr/bin/env bash
# check_release.sh TOP STAGE VERSION WORK: the release files are reproducible and complete.
# release.sh runs twice on the same build: once as it is, once on a copy whose files have other
# time stamps, permissions and order on disk, under another time zone and umask. Both must give
# the same bytes (the zip, the package, the sums); the zip must hold every platform's modules,
# the M files, LICENSE, README.md, NEWS, CITATION.cff and the docs/ pages, each stamped with the
# same time, and the sums must check.
set -euo pipefail
top=$1 stage=$2 version=$3 work=$4
name=quellan-$version
rm -rf "$work"
mkdir -p "$work/a" "$work/b" "$work/stage"

SOURCE_DATE_EPOCH=1766000000 bash "$top/scripts/release.sh" "$top" "$stage" "$version" "$work/a" >/dev/null

# The same build with its files touched at other times, made writable by their owner alone and
# copied in reverse order of their names.
(cd "$stage" && find toolbox -type d) | while read -r d; do mkdir -p "$work/stage/$d"; done
(cd "$stage" && find toolbox -type f | LC_ALL=C sort -r) | while read -r f; do
  cp "$stage/$f" "$work/stage/$f"
done
cp "$stage/$name.tar.gz" "$work/stage/"
find "$work/stage" -type f -exec touch -d '2001-02-03 04:05:06' {} +
find "$work/stage" -type f -name '*.m' -exec chmod 600 {} +
(umask 077 && TZ=Pacific/Chatham SOURCE_DATE_EPOCH=1766000000 \
   bash "$top/scripts/release.sh" "$top" "$work/stage" "$version" "$work/b" >/dev/null)

for f in "$name-toolbox.zip" "$name.tar.gz" "$name.sha256"; do
  if ! cmp -s "$work/a/$f" "$work/b/$f"; then
    echo "FAIL: two release runs on the same build give different $f" >&2
    exit 1
  fi
done
(cd "$work/a" && sha256sum -c --quiet "$name.sha256")

listing=$(unzip -Z1 "$work/a/$name-toolbox.zip")
for want in LICENSE README.md NEWS CITATION.cff docs/options.md docs/models.md quellan.m quellan_triangulate.m quellan_setup.m \
            Contents.m functionSignatures.json quellan.mexa64 quellan.mexw64 quellan.mexmaci64 \
            quellan.mexmaca64 quellan.mex private/quellan_scene.mexa64 \
            private/quellan_scene.mexw64 private/quellan_scene.mexmaci64 \
            private/quellan_scene.mexmaca64 private/quellan_scene.mex private/quellan_model.mexa64 \
            private/quellan_model.mexw64 private/quellan_model.mexmaci64 \
            private/quellan_model.mexmaca64 private/quellan_model.mex; do
  if ! grep -qx "$name/$want" <<<"$listing"; then
    echo "FAIL: $name-toolbox.zip has no $name/$want" >&2
    exit 1
  fi
done
if [ "$(LC_ALL=C sort <<<"$listing")" != "$listing" ]; then
  echo "FAIL: the zip's entries are not in the order of their names" >&2
  exit 1
fi
# Every entry stamped 2025-12-17 19:33:20 UTC (the epoch given), in the zip's own time fields.
stamps=$(TZ=UTC unzip -Z -T "$work/a/$name-toolbox.zip" | awk '$NF ~ /^quellan-/ {print $(NF-1)}' | sort -u)
if [ "$stamps" != "20251217.193320" ]; then
  echo "FAIL: the zip's time stamps are $stamps, not the epoch's 20251217.193320" >&2
  exit 1
fi
# The files inside are those of the build, byte for byte.
mkdir -p "$work/unzipped"
unzip -q "$work/a/$name-toolbox.zip" -d "$work/unzipped"
if ! diff -r "$stage/toolbox" "$work/unzipped/$name" -x LICENSE -x README.md -x NEWS \
       -x CITATION.cff -x docs >/dev/null; then
  echo "FAIL: the zip's files differ from the build's toolbox" >&2
  exit 1
fi
echo "release: $name-toolbox.zip and $name.tar.gz the same bytes twice, complete, sums checked"
