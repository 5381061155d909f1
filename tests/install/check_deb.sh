#!/usr/bin/env bash
# Builds the Debian package in a build folder, checks its control fields and file list, runs
# lintian on it when lintian is installed (an error fails, a warning is shown), unpacks it and
# runs the unpacked kova-script (run_installed.sh) and checks the tree (check_installed_tree.sh).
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
            ./usr/lib/kova/libs/libKovaScriptEngine.so \
            ./usr/lib/kova/libs/libZELCommandsInfra.so ./usr/lib/kova/libs/libKovaViewer.so \
            ./usr/include/ZELCommandsInfra/CommandBase.h ./usr/lib/cmake/KovaScript/KovaScriptConfig.cmake \
            ./usr/share/kova-script/examples/tour.js ./usr/share/doc/kova-script/README.md \
            ./usr/share/doc/kova-script/copyright ./usr/share/doc/kova-script/changelog.gz \
            ./usr/share/man/man1/kova-script.1.gz ./usr/share/bash-completion/completions/kova-script; do
    grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
outside=$(grep -v '^\./usr\(/\|$\)' <<<"$listing" | grep -vx '\./' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
# Our libraries are private to the package: none where the dynamic linker looks for everyone's.
public=$(grep -E '^\./usr/lib/([^/]+-linux-gnu[^/]*/)?[^/]*\.so[.0-9]*$' <<<"$listing" || true)
[ -z "$public" ] || fail "the package puts libraries in a public folder: $public"
vcs=$(grep -E '/(\.git[^/]*|\.hg[^/]*|\.svn|CVS)/?$' <<<"$listing" || true)
[ -z "$vcs" ] || fail "the package holds version control files: $vcs"
# The change log's newest entry is this version's (a native package's only history).
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kova-script/changelog.gz | gzip -dc |
                    sed -n '1s/^kova-script (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
    fail "the change log's newest entry is for '$changelog_version', not $version (cmake/package/changelog)"

if command -v lintian >/dev/null; then
    # Tags that are errors fail; warnings are shown. Those a native package cannot avoid are
    # listed in the README's packaging section.
    # (Its exit status is 1 for a tag that fails, 2 and more when it could not check.)
    lintian_status=0
    lintian --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || lintian_status=$?
    cat "$scratch/lintian"
    [ $lintian_status -le 1 ] || fail "lintian could not check $(basename "$deb") (exit status $lintian_status)"
    if grep -q '^E: ' "$scratch/lintian"; then
        fail "lintian reports errors on $(basename "$deb")"
    fi
else
    echo "check_deb: lintian is not installed; the package was not checked with it"
fi

dpkg-deb -x "$deb" "$scratch/root"
"$here/check_installed_tree.sh" "$scratch/root/usr" "$version" "$@"
echo "$(basename "$deb") holds the tree under /usr and runs unpacked"
