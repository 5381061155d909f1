#pragma once
// The options form of a command that has optional inputs. It wraps an instance of the command,
// answers IsAConstructor() true, carries the command's name and description, and lists an
// options property (PropertyImplBase::CreateOptionsProperty) for every input of the command.
// Running it does nothing: it exists to describe the command's options to the host.

#include "ZELCommandsInfra/CommandBase.h"

#include <memory>
#include <vector>

class CommandOptionsConstructor : public CommandBase {
public:
    explicit CommandOptionsConstructor(const std::shared_ptr<CommandBase>& command);
    ~CommandOptionsConstructor() override;

    bool IsAConstructor() const override;

    const std::shared_ptr<CommandBase>& GetCommand() const { return m_command; }
    std::vector<ZELCommandsNamespace::StrongTypePropertyBase> GetOptionsProperties() const;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override;

    std::shared_ptr<CommandBase> m_command;
};
