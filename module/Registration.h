#pragma once
// The registration loop of the module, apart from its table so that it can be exercised alone.

#include "ZELCommandsInfra/ZELStrongModule.h"

#include <cstddef>

namespace Kova::DebugScriptCommands {

struct CommandRow {
    ZELStrongModule::CommandFactory create;
    ZELStrongModule::CommandFactory createOptions;
};

// For each row in order: makes a prototype, registers it with its factory, and when its
// declaration holds an optional input registers its options form right after it.
void RegisterCommands(ZELStrongModule& module, const CommandRow* rows, std::size_t count);

} // namespace Kova::DebugScriptCommands
