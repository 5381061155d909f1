#!/usr/bin/env bash
# The plug-in exports exactly its two functions and links only the host's libraries, Qt 5 Core
# and Qt 5 Xml (besides the C and C++ run-time, and the sanitizer run-time in that build).
set -euo pipefail
library=$1

exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
expected=$(printf '%s\n' TALVEN_QRX2_INTERNAL_DebugScriptStrongCommands _Z38CreateAndInitDebugScriptStrongCommandsv | sort)
if [ "$exports" != "$expected" ]; then
    echo "unexpected exports:"; echo "$exports"; exit 1
fi

allowed='^(libZELCommandsInfra|libKovaCore|libZELVizCore|libQt5Core|libQt5Xml|libstdc\+\+|libm|libgcc_s|libc|libasan|libubsan)\.so'
bad=$(readelf -d "$library" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
    echo "links libraries it must not: $bad"; exit 1
fi
echo "exports and links as expected"
