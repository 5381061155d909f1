#pragma once
// What --list prints: every namespace with its commands, each with its arguments in positional
// order (name: type, optional ones in brackets), its return type and its description.
//
//   Debug  (module Debug_ScriptStrongCommands: Debug_ScriptStrongCommands module)
//     SetRendererReportMode(on: bool) -> bool
//         Turns renderer report on or off

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QString>

#include <vector>

namespace KovaScript {

QString ListCommands(const std::vector<NamespaceInfo>& namespaces);

} // namespace KovaScript
