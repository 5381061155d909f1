#!/usr/bin/env bash
# Installs the pinned reference packages (package.json, package-lock.json beside this script)
# into DEST/node_modules, once. Used by the tests and benchmarks that run them under node.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:?usage: install.sh DEST}
mkdir -p "$dest"
if [ -f "$dest/node_modules/pixelmatch/package.json" ] && [ -f "$dest/node_modules/tap-parser/package.json" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
    exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --loglevel=error
