#pragma once
// Where kova-script looks for the Debug plug-in when no --plugin is given.

#include <QString>
#include <QStringList>

namespace KovaScript {

extern const char* const DefaultPluginFileName;

// In the order tried: beside the executable, then in the plug-in folder relative to it
// (lib/kova/plugins beside bin/ when installed; the build tree keeps the same layout relative to
// runner/). Only paths relative to the executable's own file, so that an installed or unpacked
// tree works wherever it is.
QStringList DefaultPluginCandidates();

} // namespace KovaScript
