/*
 * Wraps a command to present its inputs as options. The constructor takes over the command's name
 * and description; GetOptionsProperties reads the wrapped command's properties anew on each call.
 */
#include "ZELCommandsInfra/CommandOptionsConstructor.h"

#include <stdexcept>

namespace {

// Called from the initializer list, so that a null command throws before the constructor's body
// dereferences it.
const std::shared_ptr<CommandBase>& RequireCommand(const std::shared_ptr<CommandBase>& command)
{
    if (!command)
        throw std::invalid_argument("CommandOptionsConstructor needs a command to wrap");
    return command;
}

} // namespace

CommandOptionsConstructor::CommandOptionsConstructor(const std::shared_ptr<CommandBase>& command)
    : m_command(RequireCommand(command))
{
    RegisterCommandInfo(m_command->GetName(), m_command->GetDescription());
}

CommandOptionsConstructor::~CommandOptionsConstructor() = default;

bool CommandOptionsConstructor::IsAConstructor() const
{
    return true;
}

std::vector<ZELCommandsNamespace::StrongTypePropertyBase> CommandOptionsConstructor::GetOptionsProperties() const
{
    std::vector<ZELCommandsNamespace::StrongTypePropertyBase> options;
    for (const std::shared_ptr<PropertyImplBase>& property : m_command->GetReflectionInfo().GetProperties()) {
        // Other directions are left out: a caller sets options, and only inputs can be set. The
        // order of registration is kept.
        if (property->GetDirection() == In)
            options.push_back(property->CreateOptionsProperty());
    }
    return options;
}

// The options form only describes the command; running it has nothing to do.
void CommandOptionsConstructor::RunImpl() {}

std::uint64_t CommandOptionsConstructor::SizeOfImpl() const
{
    return sizeof(CommandOptionsConstructor);
}
