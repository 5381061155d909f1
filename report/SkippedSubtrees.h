// Elements the view writes for its own furniture rather than for the scene: what lies under them
// may differ between runs of the same scene, so every comparison of two reports leaves the
// subtree out when Report 2's element carries one of these Name values.
#pragma once

#include <QLatin1String>
#include <QStringView>

namespace Kova::DebugScriptCommands {

inline bool IsSkippedSubtree(QStringView name)
{
    return name == QLatin1String("view_objects") || name == QLatin1String("kovalights");
}

} // namespace Kova::DebugScriptCommands
