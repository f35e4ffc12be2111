#!/usr/bin/env bash
# Builds the Debian packages from a finished build tree and checks them: control data and contents of
# each, lintian, the desktop entry, the MIME package, an install and removal with dpkg into a throw-away
# root, arcvane-cli installed alone (no Qt) converting a file, and that the installed Qt plugin, Python
# module and library work from the unpacked tree.
# Usage: check_package.sh BUILD_DIR PACKAGING_SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== cpack"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
declare -A deb
for file in "$work"/out/*.deb; do
  deb[$(dpkg-deb --field "$file" Package)]=$file
done
packages=(libarcvane1 libarcvane-dev arcvane python3-arcvane qt6-image-formats-plugin-wsq)
[[ "${ARCVANE_HAS_CLI:-0}" == 1 ]] && packages+=(arcvane-cli)
for package in "${packages[@]}"; do
  [[ -n "${deb[$package]:-}" ]] || fail "cpack made no $package package (made: ${!deb[*]})"
  echo "$(basename "${deb[$package]}")"
done
((${#deb[@]} == ${#packages[@]})) || fail "unexpected packages: ${!deb[*]}"

echo "== control data"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-deb --field "${deb[arcvane]}" Version)
# needs PACKAGE WORD...: the package's Depends holds each word.
needs() {
  local package=$1 depends
  shift
  depends=$(dpkg-deb --field "${deb[$package]}" Depends)
  for needed in "$@"; do
    [[ "$depends" == *"$needed"* ]] || fail "$package: Depends lacks $needed ($depends)"
  done
}
needs arcvane libc6 libstdc++6 libqt6gui6 libqt6widgets6 libopenjp2-7 libgif7
needs libarcvane1 libc6 libopenjp2-7 libpng16-16 libtiff6
needs libarcvane-dev "libarcvane1 (= $version)" libopenjp2-7-dev libjpeg-dev libpng-dev libtiff-dev libgif-dev zlib1g-dev
needs python3-arcvane python3-numpy 'python3 (>='
needs qt6-image-formats-plugin-wsq libqt6gui6
for package in "${packages[@]}"; do
  [[ $package == arcvane ]] && continue
  breaks=$(dpkg-deb --field "${deb[$package]}" Breaks) replaces=$(dpkg-deb --field "${deb[$package]}" Replaces)
  [[ "$breaks" == "arcvane (<< 1.1.0~)" && "$replaces" == "$breaks" ]] ||
    fail "$package must break and replace the single package of 1.0.0 (Breaks: $breaks, Replaces: $replaces)"
done
if [[ -n "${deb[arcvane-cli]:-}" ]]; then
  needs arcvane-cli libc6 libopenjp2-7
  cli_depends=$(dpkg-deb --field "${deb[arcvane-cli]}" Depends)
  [[ "$cli_depends" != *qt* && "$cli_depends" != *arcvane* ]] || fail "arcvane-cli depends on $cli_depends"
fi
control_files=$(dpkg-deb --ctrl-tarfile "${deb[libarcvane1]}" | tar -t)
[[ "$control_files" == *shlibs* && "$control_files" == *triggers* ]] || fail "libarcvane1 lacks shlibs or triggers"

echo "== contents"
# contents PACKAGE PATTERN...: the package holds a file matching each pattern, and its documents.
contents() {
  local package=$1 path entry found
  shift
  dpkg-deb --contents "${deb[$package]}" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents.$package"
  for path in "$@" "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz"; do
    found=0
    # shellcheck disable=SC2053 # the expected paths are patterns
    while read -r entry; do [[ "$entry" == $path ]] && { found=1; break; }; done <"$work/contents.$package"
    ((found)) || fail "$package lacks $path"
  done
}
contents arcvane /usr/bin/arcvane /usr/share/applications/arcvane.desktop \
  /usr/share/icons/hicolor/scalable/apps/arcvane.svg /usr/share/icons/hicolor/256x256/apps/arcvane.png \
  /usr/share/mime/packages/arcvane.xml /usr/share/man/man1/arcvane.1.gz
contents libarcvane1 "/usr/lib/$multiarch/libarcvane.so.1" "/usr/lib/$multiarch/libarcvane.so.$version"
contents libarcvane-dev \
  /usr/include/arcvane/imaging.h /usr/include/arcvane/image.hpp /usr/include/arcvane/nist.hpp \
  /usr/include/arcvane/wsq_header.hpp /usr/include/arcvane/engine.hpp /usr/include/arcvane/status.hpp \
  /usr/include/arcvane/usable_cpus.hpp \
  "/usr/lib/$multiarch/libarcvane.a" "/usr/lib/$multiarch/libarcvane.so" \
  "/usr/lib/$multiarch/cmake/Arcvane/ArcvaneConfig.cmake" "/usr/lib/$multiarch/cmake/Arcvane/ArcvaneTargets.cmake" \
  "/usr/lib/$multiarch/pkgconfig/arcvane.pc"
contents python3-arcvane /usr/lib/python3/dist-packages/arcvane/__init__.py \
  "/usr/lib/python3/dist-packages/arcvane/_arcvane.cpython-*.so"
contents qt6-image-formats-plugin-wsq "/usr/lib/$multiarch/qt6/plugins/imageformats/libarcvane_wsq.so"
if [[ -n "${deb[arcvane-cli]:-}" ]]; then
  contents arcvane-cli /usr/bin/arcvane-cli /usr/share/man/man1/arcvane-cli.1.gz \
    /usr/share/doc/arcvane-cli/README.md.gz /usr/share/doc/arcvane-cli/examples/slurm/convert-array.sbatch \
    /usr/share/doc/arcvane-cli/examples/kubernetes/convert-indexed-job.yaml \
    "/usr/lib/$multiarch/arcvane/jpeg.so" "/usr/lib/$multiarch/arcvane/png.so" "/usr/lib/$multiarch/arcvane/tiff.so" \
    "/usr/lib/$multiarch/arcvane/gif.so" "/usr/lib/$multiarch/arcvane/jpeg2000.so"
fi
# No file may belong to two packages: dpkg would refuse to install the second.
shared=$(cat "$work"/contents.* | grep -v '/$' | sort | uniq -d)
[[ -z "$shared" ]] || fail "files in more than one package: $shared"

echo "== lintian"
lintian --fail-on error "${deb[@]}" | tee "$work/lintian.log" || fail "lintian reports errors"

echo "== desktop entry and MIME package"
desktop-file-validate "$source/arcvane.desktop" || fail "desktop-file-validate"
for type in image/x-wsq application/x-ansi-nist; do
  grep -q "^MimeType=.*$type;" "$source/arcvane.desktop" || fail "the desktop entry does not open $type"
done
mkdir -p "$work/mime/packages"
cp "$source/arcvane-mime.xml" "$work/mime/packages/arcvane.xml"
update-mime-database "$work/mime" || fail "update-mime-database"
grep -q 'image/x-wsq:\*\.wsq' "$work/mime/globs" || fail "no *.wsq glob for image/x-wsq"
for glob in an2 eft nist; do
  grep -q "application/x-ansi-nist:\*\.$glob" "$work/mime/globs" || fail "no *.$glob glob"
done
[[ -f "$work/mime/image/x-wsq.xml" ]] || fail "image/x-wsq not registered"

# install_alone ROOT PACKAGE...: dpkg installs the packages into an empty root. The root holds no other
# package, so the dependencies cannot be met there; everything else is dpkg's real work.
install_alone() {
  local root=$1 package
  shift
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  for package in "$@"; do
    dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null -i "${deb[$package]}" \
      >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i $package"; }
  done
}

echo "== install and remove every package with dpkg in a throw-away root"
root="$work/dpkg-root"
install_alone "$root" "${packages[@]}"
[[ -x "$root/usr/bin/arcvane" ]] || fail "dpkg did not install the viewer"
for package in "${packages[@]}"; do
  dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null --purge "$package" \
    >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge $package"; }
done
left=$(find "$root" -path "$root/var" -prune -o -type f -print)
[[ -z "$left" ]] || fail "files left after removal: $left"

if [[ -n "${deb[arcvane-cli]:-}" ]]; then
  echo "== arcvane-cli alone, as on a compute node"
  node="$work/node-root"
  install_alone "$node" arcvane-cli
  qt=$(find "$node" -name 'libQt*' -o -name '*qt6*' | head -1)
  [[ -z "$qt" ]] || fail "arcvane-cli installed a Qt file: $qt"
  needed=$(readelf -d "$node/usr/bin/arcvane-cli" | grep NEEDED || true)
  [[ "$needed" != *Qt* ]] || fail "the installed arcvane-cli links Qt: $needed"
  mkdir -p "$work/node-in"
  { printf 'P5\n16 8\n255\n'; head -c 128 /dev/zero | tr '\0' '\200'; } >"$work/node-in/print.pgm"
  "$node/usr/bin/arcvane-cli" convert --to wsq --quiet -o "$work/node-out" "$work/node-in" >"$work/node.log" 2>&1 ||
    { cat "$work/node.log"; fail "the installed arcvane-cli did not convert"; }
  [[ -s "$work/node-out/print.wsq" ]] || fail "the installed arcvane-cli wrote no print.wsq"
  # JPEG 2000 through its codec module, found where the package puts it.
  "$node/usr/bin/arcvane-cli" convert --to jp2 --quiet -o "$work/node-out" "$work/node-in" >"$work/node.log" 2>&1 ||
    { cat "$work/node.log"; fail "the installed arcvane-cli did not convert to JPEG 2000"; }
  [[ -s "$work/node-out/print.jp2" ]] || fail "the installed arcvane-cli wrote no print.jp2"
fi

echo "== the unpacked tree works"
tree="$work/tree"
for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$tree"; done
QT_PLUGIN_PATH="$tree/usr/lib/$multiarch/qt6/plugins" "$build/tests/qt-plugin/wsq_plugin_test" >"$work/plugin.log" 2>&1 ||
  { cat "$work/plugin.log"; fail "the installed Qt plugin"; }
PYTHONPATH="$tree/usr/lib/python3/dist-packages" /usr/bin/python3 - <<'PY' || fail "the installed Python module"
import numpy as np, arcvane
assert arcvane.__file__.startswith(__import__("os").environ["PYTHONPATH"])
picture = (np.arange(64 * 48, dtype=np.uint32).reshape(48, 64) * 7 % 251).astype(np.uint8)
pixels, info = arcvane.wsq_decode(arcvane.wsq_encode(picture, ppi=500))
assert pixels.shape == (48, 64) and info["ppi"] == 500
PY
cat >"$work/use_library.c" <<'C'
#include <arcvane/imaging.h>
#include <stdlib.h>
int main(void)
{
    unsigned char pixels[32 * 24], *stream = NULL;
    int length = 0;
    for (int i = 0; i < 32 * 24; ++i)
        pixels[i] = (unsigned char)(i * 13);
    int ok = wsq_encode_to_memory(pixels, 32, 24, 0.75, 500, NULL, &stream, &length) == 1 && length > 100;
    free(stream);
    return ok ? 0 : 1;
}
C
pc_dir=$(dirname "$(echo "$tree"/usr/lib/$multiarch/pkgconfig/arcvane.pc)")
# shellcheck disable=SC2046 # pkg-config's flags are words
cc -o "$work/use_library" "$work/use_library.c" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs arcvane) ||
  fail "building against the installed library with pkg-config"
LD_LIBRARY_PATH=$(dirname "$pc_dir") "$work/use_library" || fail "the installed shared library"
# The re-entrant C++ interface, installed beside the C one, through the same pkg-config file.
cat >"$work/use_cpp.cpp" <<'CPP'
#include <arcvane/engine.hpp>
#include <arcvane/image.hpp>
#include <arcvane/nist.hpp>
#include <arcvane/wsq_header.hpp>
int main()
{
    arcvane::Image print;
    print.width = 32;
    print.height = 24;
    print.channels = 1;
    for (int i = 0; i < 32 * 24; ++i)
        print.pixels.push_back(static_cast<unsigned char>(i * 13));
    print.comments = {"left thumb"};
    std::vector<uint8_t> stream;
    arcvane::Image back;
    const arcvane::Format *wsq = arcvane::format_by_id("wsq");
    return wsq && arcvane::encode_image(print, *wsq, {}, stream).ok() &&
                   arcvane::decode_image(stream, *wsq, {}, back).ok() && back.width == 32 && !back.ppi &&
                   back.comments == print.comments && arcvane::engine::outcome_name(arcvane::engine::Outcome::Skipped)
               ? 0
               : 1;
}
CPP
# shellcheck disable=SC2046 # pkg-config's flags are words
c++ -std=c++20 -o "$work/use_cpp" "$work/use_cpp.cpp" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs arcvane) ||
  fail "building a C++ program against the installed headers"
LD_LIBRARY_PATH=$(dirname "$pc_dir") "$work/use_cpp" || fail "the installed C++ interface"
mkdir -p "$work/cmake_user"
cp "$work/use_library.c" "$work/cmake_user/"
cat >"$work/cmake_user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(uses_arcvane C)
find_package(Arcvane 1 REQUIRED CONFIG)
add_executable(with_shared use_library.c)
target_link_libraries(with_shared PRIVATE Arcvane::arcvane)
add_executable(with_static use_library.c)
target_link_libraries(with_static PRIVATE Arcvane::arcvane_static)
CMAKE
(cmake -S "$work/cmake_user" -B "$work/cmake_user/build" -G Ninja -DCMAKE_PREFIX_PATH="$tree/usr" &&
  cmake --build "$work/cmake_user/build") >"$work/cmake_user.log" 2>&1 ||
  { cat "$work/cmake_user.log"; fail "building against the installed library with find_package(Arcvane)"; }
LD_LIBRARY_PATH=$(dirname "$pc_dir") "$work/cmake_user/build/with_shared" && "$work/cmake_user/build/with_static" ||
  fail "the programs built with find_package(Arcvane)"
echo "package checks passed"
