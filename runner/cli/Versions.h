#pragma once
// kova-script --version: its own version, then those of Qt, Assimp and the renderer it runs with.

#include <QString>

namespace KovaScript {

// The lines of --version. The renderer's line comes from a 1x1 context of the viewer's renderer;
// when none can be made, ok is false and the line says why.
struct VersionText {
    QString text;
    bool ok = true;
};
VersionText DescribeVersions();

} // namespace KovaScript
