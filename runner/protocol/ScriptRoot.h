#pragma once
// The root of a run: the folder that scripts' results paths start from. The results of a script
// (its snapshot checks' expected, actual and diff files) go under OUTPUT/ and the script's path
// relative to the root, so that a script given by an absolute path (as a CTest test gives it,
// from the build folder) still lands where its place in the source tree says:
//
//   kova-script --root /src/tests /src/tests/parts/bracket.js   # kova-results/parts/bracket.js/
//
// Without --root the root is the current folder when every script file lies inside it (a run
// from a project's top folder), and otherwise the deepest folder holding all of them.

#include "Options.h"

#include <QString>

#include <vector>

namespace KovaScript {

// The root's absolute path, clean ("." and ".." taken out, no trailing '/'), from `givenRoot`
// (--root, empty when not given; a relative one is taken from currentFolder) or from the script
// files (-e codes have none). Paths are compared as written, symbolic links unresolved. Throws
// UsageError naming the script and the root for a script file that is not below the root.
QString ResolveRoot(const QString& givenRoot, const std::vector<ScriptSource>& scripts, const QString& currentFolder);

} // namespace KovaScript
