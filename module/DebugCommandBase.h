#pragma once
// The base of every command of the Debug module. It adds nothing to CommandBase; it exists so
// that the module's commands share one abstract type (RunImpl stays pure).

#include "ZELCommandsInfra/CommandBase.h"

namespace Kova::DebugScriptCommands {

class DebugCommandBase : public CommandBase {
public:
    DebugCommandBase() = default;
    ~DebugCommandBase() override = default;
};

} // namespace Kova::DebugScriptCommands
