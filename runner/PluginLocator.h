#pragma once
// Where kova-script looks for the Debug plug-in when no --plugin is given.

#include <QString>
#include <QStringList>

namespace KovaScript {

extern const char* const DefaultPluginFileName;

// In the order tried: beside the executable, in ../lib relative to it (an installed layout),
// and the plug-in of the build tree the executable was built in.
QStringList DefaultPluginCandidates();

} // namespace KovaScript
