#!/usr/bin/env bash
# release.sh TOP STAGE VERSION OUT: the release files in OUT, from a build's STAGE (<build>/dist)
# and the repository TOP:
#   quellan-VERSION-toolbox.zip   the folder quellan-VERSION/ to put on the path: every platform's
#                                 modules, the M files with their help, private/, Contents.m,
#                                 functionSignatures.json, and LICENSE, README.md, NEWS,
#                                 CITATION.cff and docs/*.md (the pages the README links to)
#   quellan-VERSION.tar.gz        the Octave package (as the build made it)
#   quellan-VERSION.sha256        the SHA-256 sums of both, as sha256sum -c reads them
# The same files give the same bytes: names in a fixed order, every time stamp the time of the
# last commit (SOURCE_DATE_EPOCH), fixed permissions, no owners or extra fields, in UTC.
set -euo pipefail
top=$1 stage=$2 version=$3 out=$4

for f in "$stage/toolbox/quellan.m" "$stage/quellan-$version.tar.gz"; do
  if [ ! -e "$f" ]; then
    echo "release: $f is missing: build everything first (make release builds it)" >&2
    exit 1
  fi
done
for ext in mexa64 mexw64 mexmaci64 mexmaca64 mex; do
  for m in "$stage/toolbox/quellan.$ext" "$stage/toolbox/private/quellan_scene.$ext" \
           "$stage/toolbox/private/quellan_model.$ext"; do
    if [ ! -e "$m" ]; then
      echo "release: $m is missing: a release holds every platform's modules" >&2
      exit 1
    fi
  done
done
command -v zip >/dev/null || { echo "release: zip is missing (Debian package zip)" >&2; exit 1; }

case "${SOURCE_DATE_EPOCH:-}" in
  '' | *[!0-9]*) epoch=$(git -C "$top" log -1 --format=%ct 2>/dev/null || echo 315532800) ;;
  *) epoch=$SOURCE_DATE_EPOCH ;;
esac
[ "$epoch" -lt 315532800 ] && epoch=315532800   # a zip cannot hold times before 1980
stamp=$(TZ=UTC date -d "@$epoch" +%Y%m%d%H%M.%S)

name=quellan-$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/$name" "$out"
out=$(cd "$out" && pwd)
cp -R "$stage/toolbox/." "$work/$name/"
cp "$top/LICENSE" "$top/README.md" "$top/CITATION.cff" "$work/$name/"
mkdir "$work/$name/docs"
cp "$top"/docs/*.md "$work/$name/docs/"
cp "$top/pkg/NEWS" "$work/$name/NEWS"
find "$work/$name" -type d -exec chmod 755 {} +
find "$work/$name" -type f -exec chmod 644 {} +
TZ=UTC find "$work/$name" -exec touch -h -t "$stamp" {} +   # the stamp is UTC

rm -f "$out/$name-toolbox.zip"
(cd "$work" && find "$name" -type f | LC_ALL=C sort |
   TZ=UTC zip -q -X -D -9 "$out/$name-toolbox.zip" -@)
cp "$stage/$name.tar.gz" "$out/$name.tar.gz"
(cd "$out" && sha256sum "$name-toolbox.zip" "$name.tar.gz" > "$name.sha256")
echo "wrote $out: $name-toolbox.zip $name.tar.gz $name.sha256"
