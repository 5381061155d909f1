#pragma once
// The factories the module registers: Create<Command> makes a new command, and
// Create<Command>Options a new options form wrapping a new command. Both have exactly the type
// ZELStrongModule::Register takes.

#include "ZELCommandsInfra/CommandOptionsConstructor.h"
#include "ZELCommandsInfra/ZELStrongModule.h"

#include <memory>

namespace Kova::DebugScriptCommands {

template <typename Command>
std::shared_ptr<CommandBase> CreateCommand()
{
    return std::make_shared<Command>();
}

template <typename Command>
std::shared_ptr<CommandBase> CreateCommandOptions()
{
    std::shared_ptr<CommandBase> command = CreateCommand<Command>();
    return std::make_shared<CommandOptionsConstructor>(command);
}

} // namespace Kova::DebugScriptCommands

// Declares the named pair of factories of one command class.
#define KOVA_DECLARE_COMMAND_FACTORIES(Command)                                                                       \
    std::shared_ptr<CommandBase> Create##Command();                                                                   \
    std::shared_ptr<CommandBase> Create##Command##Options()

// Defines them, in the command's own source file.
#define KOVA_DEFINE_COMMAND_FACTORIES(Command)                                                                        \
    std::shared_ptr<CommandBase> Create##Command() { return CreateCommand<Command>(); }                              \
    std::shared_ptr<CommandBase> Create##Command##Options() { return CreateCommandOptions<Command>(); }
