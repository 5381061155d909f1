#!/usr/bin/env bash
# Builds the Debian package in a build folder, checks its control fields and file list, unpacks
# it and runs the unpacked kova-script (run_installed.sh) and checks the tree
# (check_installed_tree.sh).
#
#   check_deb.sh BUILD_DIR VERSION FORBIDDEN_PATH...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
version=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

rm -f "$build"/kova-script_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/kova-script_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no kova-script_*.deb in $build"

[ "$(dpkg-deb -f "$deb" Package)" = kova-script ] || fail "Package is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
depends=$(dpkg-deb -f "$deb" Depends)
# Worked out from the libraries it links, plus the ones it opens at run time.
for package in libqt5core5a libqt5qml5 libqt5xml5 libassimp libosmesa6 libpng libc6; do
    grep -q "$package" <<<"$depends" || fail "Depends lacks $package: $depends"
done

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/kova-script ./usr/lib/kova/plugins/libKovaDebugScriptStrongCommands.so \
            ./usr/lib/kova/libKovaScriptEngine.so \
            ./usr/lib/libZELCommandsInfra.so ./usr/lib/libKovaViewer.so \
            ./usr/include/ZELCommandsInfra/CommandBase.h ./usr/lib/cmake/KovaScript/KovaScriptConfig.cmake \
            ./usr/share/kova-script/examples/tour.js ./usr/share/doc/kova-script/README.md; do
    grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
outside=$(grep -v '^\./usr\(/\|$\)' <<<"$listing" | grep -vx '\./' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"

dpkg-deb -x "$deb" "$scratch/root"
"$here/check_installed_tree.sh" "$scratch/root/usr" "$version" "$@"
echo "$(basename "$deb") holds the tree under /usr and runs unpacked"
