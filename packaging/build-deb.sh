#!/usr/bin/env bash
# Builds the Debian package orvalin_<version>_<arch>.deb from a finished build
# (scripts/build.sh): the binary in /usr/bin, the desktop entry, the hicolor
# icons and the AppStream file. Runtime dependencies are what dpkg-shlibdeps
# reads from the binary, plus the tray library the program opens itself.
#
#   bash packaging/build-deb.sh [build folder] [output folder]
#
# Prints the path of the package.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
OUT=$(mkdir -p "${2:-$BUILD}" && cd "${2:-$BUILD}" && pwd)

version=$(sed -n 's/^project(orvalin VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/orvalin

DESTDIR=$stage cmake --install "$BUILD" --prefix /usr --strip >/dev/null

# dpkg-shlibdeps reads the package layout from a debian/control beside it.
mkdir -p "$work/debian"
printf 'Source: orvalin\n\nPackage: orvalin\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O -e"$stage/usr/bin/orvalin" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# One dependency per line of dlopened.txt, its alternatives joined with "|".
dlopened=$(grep -v '^#' "$ROOT/packaging/dlopened.txt" | sed 's/[^ ]*=//g; s/ / | /g' | paste -sd, | sed 's/,/, /g')

mkdir -p "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: orvalin
Version: $version
Architecture: $arch
Maintainer: Orvalin developers <dev@orvalin.app>
Installed-Size: $(du -sk "$stage/usr" | cut -f1)
Depends: $shlibs, $dlopened
Recommends: libasound2-plugins, desktop-file-utils, xdg-utils, fonts-wqy-microhei | fonts-noto-cjk
Suggests: gnome-keyring
Section: sound
Priority: optional
Homepage: https://orvalin.app
Description: music player for local folders, cloud drives and WebDAV
 Orvalin builds one music library from the folders on your disk, Aliyun
 Drive, Baidu Netdisk and WebDAV servers, and plays it through its own
 audio engine, with timed lyrics, playlists and the desktop's media keys.
CONTROL

deb="$OUT/orvalin_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz -z6 --build "$stage" "$deb" >/dev/null
echo "$deb"
