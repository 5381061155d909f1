#!/usr/bin/env bash
# The viewer library finds kova-scene-loader relative to itself: in <prefix>/libexec/kova when
# installed under <prefix>/lib/kova/libs, and beside itself in a build tree. Copies the library and the
# loader into both layouts and loads a scene through each; then takes the loader away. Last, a
# stand-in loader in the build-tree layout prints what a failing parser prints: it shows only as
# the end of the load's one-line reason, never on the viewer's own standard error.
#   installed_layout.sh PROBE LIBRARY LOADER SCENE
set -euo pipefail
probe=$1 library=$2 loader=$3 scene=$4
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/prefix/lib/kova/libs" "$root/prefix/libexec/kova" "$root/tree"
cp "$library" "$root/prefix/lib/kova/libs/"
cp "$loader" "$root/prefix/libexec/kova/"
cp "$library" "$loader" "$root/tree/"

expect() {
    local name=$1 folder=$2 wanted=$3 output
    output=$(LD_LIBRARY_PATH="$folder" "$probe" "$scene" 2>"$root/errors" || true)
    if [[ "$output" != *"$wanted"* ]]; then
        echo "FAIL $name: wanted '$wanted', got '$output'"
        exit 1
    fi
    if [[ -s "$root/errors" ]]; then
        echo "FAIL $name: the viewer's standard error holds: $(cat "$root/errors")"
        exit 1
    fi
    echo "ok $name: $output"
}

# A stand-in for the loader: the shell commands given, in place of the one in the build tree.
stand_in() {
    printf '#!/bin/sh\n%s\n' "$1" >"$root/tree/kova-scene-loader"
    chmod +x "$root/tree/kova-scene-loader"
}

expect "installed" "$root/prefix/lib/kova/libs" "1"
expect "build tree" "$root/tree" "1"
rm "$root/prefix/libexec/kova/kova-scene-loader"
expect "missing" "$root/prefix/lib/kova/libs" \
    "the scene loader is missing (looked for '$root/prefix/lib/kova/libs/../../../libexec/kova/kova-scene-loader' and '$root/prefix/lib/kova/libs/kova-scene-loader')"

stand_in 'for i in 1 2 3 4 5; do echo "early line $i" >&2; done
echo "ai_assert failure in ObjFileParser.cpp(120): 0 != pos" >&2
echo "terminate called after throwing an instance of '"'"'std::length_error'"'"'" >&2
printf "  what():  vector::_M_default_append\\033[31m\\n" >&2
kill -ABRT $$'
expect "a crash's last lines" "$root/tree" \
    "the loader crashed (signal 6, SIGABRT) (the loader wrote: ai_assert failure in ObjFileParser.cpp(120): 0 != pos | terminate called after throwing an instance of 'std::length_error' | what():  vector::_M_default_append\\x1b[31m)"
output=$(LD_LIBRARY_PATH="$root/tree" "$probe" "$scene" 2>/dev/null || true)
if [[ "$output" == *"early line"* ]]; then
    echo "FAIL a crash's last lines: more than the last three lines shown: $output"
    exit 1
fi
stand_in 'echo "free(): double free detected in tcache 2" ; exit 3'
expect "standard output too" "$root/tree" \
    "the loader stopped with exit status 3 (the loader wrote: free(): double free detected in tcache 2)"
stand_in 'echo "kova-scene-loader: ran out of memory (std::bad_alloc)" >&2; exit 70'
expect "out of memory" "$root/tree" \
    "the loader ran out of memory (std::bad_alloc) (the loader wrote: kova-scene-loader: ran out of memory (std::bad_alloc))"
stand_in 'exit 9'
expect "nothing written" "$root/tree" "the loader stopped with exit status 9"
