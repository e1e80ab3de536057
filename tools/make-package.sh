#!/usr/bin/env bash
# The Debian package: the program directory built as the distribution builds
# its packages (dpkg-buildflags with every hardening feature: -O2,
# -D_FORTIFY_SOURCE=2, the stack protector, -Wl,-z,relro,-z,now), then CPack.
#
#   tools/make-package.sh BUILD_DIR             # BUILD_DIR/tavo_VERSION_ARCH.deb
#   tools/make-package.sh --as-built BUILD_DIR OUT_DIR
#
# The build folder is a folder of its own (make package: build-package), as
# the flags differ from the developers' builds. --as-built packs a build
# folder as it stands, whatever its flags, into OUT_DIR (the package test).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
as_built=no
if [ "${1:-}" = --as-built ]; then
  as_built=yes
  shift
fi
build=$(realpath -m "${1:?usage: tools/make-package.sh [--as-built] BUILD_DIR [OUT_DIR]}")
out=$(realpath -m "${2:-$build}")
for tool in dpkg-buildflags dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: apt-get install dpkg-dev" >&2; exit 1; }
done
if [ $as_built = no ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags() { (cd "$source_dir" && dpkg-buildflags --get "$1"); }
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DTAVO_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target program_directory
fi
mkdir -p "$out"
rm -f "$out"/tavo_*.deb
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out/cpack" >/dev/null)
mv "$out"/cpack/tavo_*.deb "$out"/
rm -rf "$out/cpack"
deb=$(ls "$out"/tavo_*.deb)

# Two things CPack does not do as Debian's own tools do, mended on the
# unpacked package: the programs keep their .comment and .note sections
# (dh_strip removes them), and a symbolic link counts as the size of its
# target, which doubled Installed-Size with the links in /usr/bin; it is
# counted again as dpkg-gencontrol counts it (each file's size in KiB,
# rounded up, and 1 for every other entry).
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -R "$deb" "$unpacked/root"
root="$unpacked/root"
for program in "$root"/usr/lib/tavo/*; do
  [ -f "$program" ] && [ ! -L "$program" ] && [ "$(head -c 4 "$program" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] &&
    strip --remove-section=.comment --remove-section=.note "$program"
done
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
size=$(cd "$root" && find . -mindepth 1 -path ./DEBIAN -prune -o \( -type f -printf '%s\n' -o -printf 'x\n' \) |
       awk '$1 == "x" { k += 1; next } { k += int(($1 + 1023) / 1024) } END { print k }')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$root/DEBIAN/control"
dpkg-deb --build --root-owner-group "$root" "$deb" >/dev/null
echo "$deb"
