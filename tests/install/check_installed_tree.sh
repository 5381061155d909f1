#!/usr/bin/env bash
# Checks an installed tree: the layout, that no file refers back to the trees it was built from,
# that every RPATH is relative to the file itself and finds every library of ours, that the
# plug-in exports and links as it must, that the manual page and the completion match
# kova-script --help, and that kova-script runs from it (run_installed.sh).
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
engine=$(find "$prefix" -path '*/kova/libs/libKovaScriptEngine.so' -print -quit)
[ -n "$engine" ] || fail "no kova/libs/libKovaScriptEngine.so under $prefix"
for path in bin/kova-script include/ZELCommandsInfra/CommandBase.h include/KovaCore/Session.h \
            include/KovaPluginKit/Declare.h \
            share/kova-script/examples/tour.js share/kova-script/examples/plugin-kit/CMakeLists.txt \
            share/doc/kova-script/README.md share/doc/kova-script/copyright share/doc/kova-script/changelog.gz \
            share/man/man1/kova-script.1.gz share/bash-completion/completions/kova-script; do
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
        # Each binary and library finds every library it links through those RPATHs alone.
        missing=$(env -i PATH=/usr/bin:/bin ldd "$file" 2>&1 | grep 'not found' || true)
        [ -z "$missing" ] || fail "$file does not find:"$'\n'"$missing"
    fi
done < <(find "$prefix" -type f -print0)
# No library of ours lies directly in lib, where any other package's could collide with it.
public=$(find "$prefix"/lib "$prefix"/lib/*-linux-gnu* -maxdepth 1 -name '*.so*' 2>/dev/null || true)
[ -z "$public" ] || fail "libraries in a public folder:"$'\n'"$public"
# Nothing of the version control's among the examples.
vcs=$(find "$prefix/share/kova-script" -name '.git*' -o -name '.hg*' -o -name '.svn' || true)
[ -z "$vcs" ] || fail "version control files installed:"$'\n'"$vcs"

"$here/check_man_page.sh" "$prefix/bin/kova-script" "$prefix/share/man/man1/kova-script.1.gz" || status=1
"$here/check_completion.sh" "$prefix/bin/kova-script" "$prefix/share/bash-completion/completions/kova-script" ||
    status=1
# man finds the page by name in the installed tree's manual folder.
LC_ALL=C.UTF-8 MANPAGER=cat man -M "$prefix/share/man" kova-script 2>/dev/null | grep -q '^SYNOPSIS' ||
    fail "man -M $prefix/share/man kova-script shows no page"

if [ -n "$plugin" ]; then
    "$here/../check_plugin_library.sh" "$plugin" || status=1
fi
[ $status -eq 0 ] || exit 1
"$here/run_installed.sh" "$prefix" "$version"
echo "the installed tree in $prefix is complete and self-contained"
