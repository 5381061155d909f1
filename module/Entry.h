#pragma once
// The plug-in's face towards its host: the entry that builds the Debug module, and the marker
// the host checks before calling it.

#include "module/Export.h"

#include "ZELCommandsInfra/ZELStrongModule.h"

#include <memory>

// Builds, initialises and hands over a new module "Debug_ScriptStrongCommands" (namespace
// "Debug") holding the twelve commands. Each call builds an independent module.
KOVA_DEBUG_EXPORT std::shared_ptr<ZELStrongModule> CreateAndInitDebugScriptStrongCommands();

extern "C" KOVA_DEBUG_EXPORT int TALVEN_QRX2_INTERNAL_DebugScriptStrongCommands();

namespace Kova::DebugScriptCommands {

// The module's registration callback: registers every command, in a fixed order, each followed by
// its options form when it has optional inputs.
void InitDebugScriptStrongCommands(ZELStrongModule& module);

} // namespace Kova::DebugScriptCommands
