#!/usr/bin/env bash
# The plug-in exports exactly its two functions and links only the host's libraries, Qt 5 Core
# and Qt 5 Xml (besides the C and C++ run-time, and the sanitizer run-time in that build).
#
#   check_plugin_library.sh LIBRARY...     (one per build type, installed or not)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check_plugin_library.sh LIBRARY..."; exit 2; }

expected=$(printf '%s\n' TALVEN_QRX2_INTERNAL_DebugScriptStrongCommands _Z38CreateAndInitDebugScriptStrongCommandsv | sort)
allowed='^(libZELCommandsInfra|libKovaCore|libZELVizCore|libQt5Core|libQt5Xml|libstdc\+\+|libm|libgcc_s|libc|libasan|libubsan)\.so'
status=0
for library in "$@"; do
    if [ ! -f "$library" ]; then
        echo "$library: no such file"; status=1; continue
    fi
    exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
    if [ "$exports" != "$expected" ]; then
        echo "$library: unexpected exports:"; echo "$exports"; status=1
    fi
    bad=$(readelf -d "$library" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | grep -Ev "$allowed" || true)
    if [ -n "$bad" ]; then
        echo "$library: links libraries it must not: $bad"; status=1
    fi
done
[ $status -eq 0 ] && echo "exports and links as expected"
exit $status
