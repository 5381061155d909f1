#!/usr/bin/env bash
# Checks an installed tree: the layout, that no file refers back to the trees it was built from,
# that every RPATH is relative to the file itself, that the plug-in exports and links as it
# must, and that kova-script runs from it (run_installed.sh).
#
#   check_installed_tree.sh PREFIX VERSION FORBIDDEN_PATH...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(cd "$1" && pwd)
version=$2
shift 2
status=0
fail() { echo "check_installed_tree: $*" >&2; status=1; }

plugin=$(find "$prefix" -path '*/kova/plugins/libKovaDebugScriptStrongCommands.so' -print -quit)
[ -n "$plugin" ] || fail "no kova/plugins/libKovaDebugScriptStrongCommands.so under $prefix"
engine=$(find "$prefix" -path '*/kova/libKovaScriptEngine.so' -print -quit)
[ -n "$engine" ] || fail "no kova/libKovaScriptEngine.so under $prefix"
for path in bin/kova-script include/ZELCommandsInfra/CommandBase.h include/KovaCore/Session.h \
            include/KovaPluginKit/Declare.h \
            share/kova-script/examples/tour.js share/kova-script/examples/plugin-kit/CMakeLists.txt \
            share/doc/kova-script/README.md; do
    [ -f "$prefix/$path" ] || fail "$path is missing"
done
for name in KovaScriptConfig.cmake KovaScriptConfigVersion.cmake KovaScriptTargets.cmake KovaScriptTests.cmake \
            KovaDiscoverScriptTests.cmake; do
    [ -n "$(find "$prefix" -path "*/cmake/KovaScript/$name" -print -quit)" ] || fail "cmake/KovaScript/$name is missing"
done

# No file names the source or build folder, whether in text, in debug information or in an
# RPATH.
for forbidden in "$@"; do
    hits=$(grep -rlF -- "$forbidden" "$prefix" || true)
    [ -z "$hits" ] || fail "files naming $forbidden:"$'\n'"$hits"
done

# Every ELF file's RPATH/RUNPATH entries are relative to the file ($ORIGIN), so the tree works
# wherever it is.
while IFS= read -r -d '' file; do
    if file -b "$file" | grep -q '^ELF'; then
        paths=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
        for entry in ${paths//:/ }; do
            case "$entry" in
                '$ORIGIN'|'$ORIGIN/'*) ;;
                *) fail "$file has the RPATH entry $entry, not relative to \$ORIGIN" ;;
            esac
        done
    fi
done < <(find "$prefix" -type f -print0)

if [ -n "$plugin" ]; then
    "$here/../check_plugin_library.sh" "$plugin" || status=1
fi
[ $status -eq 0 ] || exit 1
"$here/run_installed.sh" "$prefix" "$version"
echo "the installed tree in $prefix is complete and self-contained"
