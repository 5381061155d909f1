#!/usr/bin/env bash
# Builds the plug-in kit as a third party would, from the installed copy and against the
# installed package only, and runs its script through CTest.
#
#   check_plugin_kit.sh PREFIX [CMAKE_ARGS...]
set -euo pipefail
prefix=$(cd "$1" && pwd)
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cp -r "$prefix/share/kova-script/examples/plugin-kit" "$scratch/kit"
cmake -S "$scratch/kit" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$scratch/configure.log" ||
    { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" >"$scratch/build.log" || { cat "$scratch/build.log"; exit 1; }
(cd "$scratch" && ctest --test-dir "$scratch/build" --output-on-failure --output-junit "$scratch/kit.xml")
grep -q 'name="kit.kit"' "$scratch/kit.xml" || { echo "check_plugin_kit: the JUnit output has no kit.kit"; exit 1; }
echo "the plug-in kit builds against $prefix and its script passes"
