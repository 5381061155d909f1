#!/usr/bin/env bash
# Builds the plug-in kit as a third party would, from the installed copy and against the
# installed package only, loads it into the installed kova-script as its README says and calls
# its command, and runs its script through CTest. Before that, each header of the installed kit
# must compile on its own with nothing but the installed include folder.
#
#   check_plugin_kit.sh PREFIX [CMAKE_ARGS...]
set -euo pipefail
prefix=$(cd "$1" && pwd)
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_plugin_kit: $*" >&2; exit 1; }

kit_headers=$(find "$prefix/include/KovaPluginKit" -name '*.h' 2>/dev/null | sort)
[ -n "$kit_headers" ] || fail "no headers in $prefix/include/KovaPluginKit"
for header in $kit_headers; do
    name=KovaPluginKit/$(basename "$header")
    printf '#include "%s"\n' "$name" >"$scratch/header.cpp"
    "${CXX:-c++}" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" "$scratch/header.cpp" \
        2>"$scratch/header.log" || { cat "$scratch/header.log"; fail "$name does not compile on its own"; }
done

cp -r "$prefix/share/kova-script/examples/plugin-kit" "$scratch/kit"
# The kit's command declares its input in one line, and no property class of its own.
source="$scratch/kit/KitCommands.cpp"
grep -Eq '^ *\.Input<&DisplayFrames::m_count>\("count", L"How many frames"\)$' "$source" ||
    fail "KitCommands.cpp does not declare its input in one line"
if grep -q 'PropertyImplBase' "$source"; then fail "KitCommands.cpp writes a property class of its own"; fi

cmake -S "$scratch/kit" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$scratch/configure.log" ||
    { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" >"$scratch/build.log" || { cat "$scratch/build.log"; exit 1; }

# The README's step 3: the plug-in alone, listed and called.
library="$scratch/build/libKovaKitCommands.so"
(cd "$scratch" && "$prefix/bin/kova-script" --plugin "$library" --list) >"$scratch/list.log" 2>&1 ||
    { cat "$scratch/list.log"; fail "kova-script --plugin --list failed"; }
grep -qF 'DisplayFrames(count: int) -> int' "$scratch/list.log" || { cat "$scratch/list.log"; fail "--list does not show Kit.DisplayFrames"; }
(cd "$scratch" && "$prefix/bin/kova-script" --plugin "$library" -e 'print(Kit.DisplayFrames(3))') \
    >"$scratch/call.log" 2>&1 || { cat "$scratch/call.log"; fail "calling Kit.DisplayFrames(3) failed"; }
grep -qx '3' "$scratch/call.log" || { cat "$scratch/call.log"; fail "Kit.DisplayFrames(3) did not print 3"; }

(cd "$scratch" && ctest --test-dir "$scratch/build" --output-on-failure --output-junit "$scratch/kit.xml")
grep -q 'name="kit.kit"' "$scratch/kit.xml" || fail "the JUnit output has no kit.kit"
echo "the plug-in kit builds against $prefix, loads into its kova-script and its script passes"
