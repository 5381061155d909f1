#!/usr/bin/env bash
# Runs an installed kova-script as a user would, from a scratch folder outside every tree and
# with a bare environment: --version, --list, the tour and the regression example.
#
#   run_installed.sh PREFIX VERSION
set -euo pipefail
prefix=$(cd "$1" && pwd)
version=$2
kova="$prefix/bin/kova-script"
examples="$prefix/share/kova-script/examples"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() { echo "run_installed: $*" >&2; exit 1; }
# Nothing from the caller's environment may help it find its libraries or plug-in.
run() { env -i PATH=/usr/bin:/bin HOME="$scratch" "$kova" "$@"; }

out=$(run --version) || fail "--version exited with $?"
[ "$(head -n 1 <<<"$out")" = "kova-script $version" ] || fail "--version starts with '$(head -n 1 <<<"$out")'"
grep -q '^Renderer .*, OpenGL ' <<<"$out" || fail "--version names no renderer: $out"

out=$(run --list) || fail "--list exited with $?"
grep -q '^Debug  (module Debug_ScriptStrongCommands' <<<"$out" || fail "--list shows no Debug module"
grep -q '^  CompareSceneGraphReport(' <<<"$out" || fail "--list shows no CompareSceneGraphReport"

out=$(run "$examples/tour.js") || fail "the tour exited with $?: $out"
tail -n 1 <<<"$out" | grep -qx '1 passed, 0 failed' || fail "the tour ended with '$(tail -n 1 <<<"$out")'"
[ -s tour.png ] || fail "the tour wrote no tour.png"

cp -r "$examples/regression" regression
(cd regression && run --scene bracket.obj --junit results.xml check.js >check.out) ||
    fail "the regression example exited with $?: $(cat regression/check.out)"
grep -q ' 0 failed$' regression/check.out || fail "the regression example: $(cat regression/check.out)"
grep -q '<testsuite' regression/results.xml || fail "the regression example wrote no JUnit file"

echo "installed kova-script in $prefix runs --version, --list, the tour and the regression example"
