#!/usr/bin/env bash
# The viewer library finds kova-scene-loader relative to itself: in <prefix>/libexec/kova when
# installed under <prefix>/lib, and beside itself in a build tree. Copies the library and the
# loader into both layouts and loads a scene through each; then takes the loader away.
#   installed_layout.sh PROBE LIBRARY LOADER SCENE
set -euo pipefail
probe=$1 library=$2 loader=$3 scene=$4
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/prefix/lib" "$root/prefix/libexec/kova" "$root/tree"
cp "$library" "$root/prefix/lib/"
cp "$loader" "$root/prefix/libexec/kova/"
cp "$library" "$loader" "$root/tree/"

expect() {
    local name=$1 folder=$2 wanted=$3 output
    output=$(LD_LIBRARY_PATH="$folder" "$probe" "$scene" || true)
    if [[ "$output" != *"$wanted"* ]]; then
        echo "FAIL $name: wanted '$wanted', got '$output'"
        exit 1
    fi
    echo "ok $name: $output"
}

expect "installed" "$root/prefix/lib" "1"
expect "build tree" "$root/tree" "1"
rm "$root/prefix/libexec/kova/kova-scene-loader"
expect "missing" "$root/prefix/lib" \
    "the scene loader is missing (looked for '$root/prefix/lib/../libexec/kova/kova-scene-loader' and '$root/prefix/lib/kova-scene-loader')"
