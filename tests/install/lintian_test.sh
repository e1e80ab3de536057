#!/usr/bin/env bash
# The Debian package passes lintian: no error, no warning, and no hint other
# than the two that only the package build's flags mend (this packs the test
# build as it stands; make package builds with dpkg-buildflags, where CI runs
# lintian on it). Its fields and files as Debian expects them: Installed-Size
# as dpkg counts it, compressed manual pages with a date, a changelog for
# the package's version.
set -euo pipefail
: "${TAVO_BUILD_DIR:?TAVO_BUILD_DIR must name the build folder}"
: "${TAVO_SOURCE_DIR:?TAVO_SOURCE_DIR must name the source folder}"
for tool in lintian dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: test skipped (apt-get install lintian dpkg-dev)"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$TAVO_SOURCE_DIR/tools/make-package.sh" --as-built "$TAVO_BUILD_DIR" "$scratch/out" >"$scratch/pack.log" 2>&1 ||
  { cat "$scratch/pack.log"; fail "make-package.sh --as-built"; }
deb=$(ls "$scratch"/out/tavo_*.deb)

report=$(lintian --info --suppress-tags hardening-no-fortify-functions,hardening-no-bindnow "$deb" 2>&1 |
         grep -v '^running with root privileges' || true)
[ -z "$report" ] || fail "lintian: $report"

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"
version=$(dpkg-deb -f "$deb" Version)
size=$(dpkg-deb -f "$deb" Installed-Size)
counted=$(cd "$root" && find . -mindepth 1 \( -type f -printf '%s\n' -o -printf 'x\n' \) |
          awk '$1 == "x" { k += 1; next } { k += int(($1 + 1023) / 1024) } END { print k }')
[ "$size" = "$counted" ] || fail "Installed-Size $size, the files take $counted KiB"
[[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
zcat "$root/usr/share/doc/tavo/changelog.gz" | head -1 | grep -qF "tavo ($version)" ||
  fail "the changelog does not start with version $version"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  zcat "$page" | head -1 | grep -Eq '^\.TH [A-Z-]+ 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" "tavo '"$version"'"' ||
    fail "$(basename "$page"): .TH without a date or version: $(zcat "$page" | head -1)"
done
echo "lintian test passed"
