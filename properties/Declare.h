#pragma once
// How a command declares itself, in one block at the top of its constructor:
//
//   Declare(*this, "HighlightEntity", L"Highlights an entity")
//       .Input<&HighlightEntity::m_bodyId>("bodyID", L"The body ID")
//       .Returns<&HighlightEntity::m_result>(L"success/failure.")
//       .Arguments({"bodyID"});
//
// The calls register, in order, the command information, each input, the return value and the
// positional argument list; each property is bound to accessors generated from its member, so
// the framework still receives plain function pointers. Arguments() must come last (a command
// without inputs passes an empty list).
//
// A property's value type is bool, int, double, std::wstring or std::vector<int>; an input is
// required unless given CommandBase::Optional. A plug-in of one's own gets this header as
// "KovaPluginKit/Declare.h" by linking KovaScript::PluginKit, and the names as Kova::PluginKit.

#include "Accessors.h"
#include "Registration.h"

#include "ZELCommands/VectorOfIntType.h"
#include "ZELCommandsInfra/CommandBase.h"
#include "ZELCommandsInfra/StrongTypes.h"

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace Kova::DebugScriptCommands {

// The framework's tag of each value type a property may hold.
template <typename T>
struct TagOf {
    static_assert(sizeof(T) == 0, "a property holds bool, int, double, std::wstring or std::vector<int>");
};
template <>
struct TagOf<bool> {
    using Type = ZELCommandsNamespace::BoolType;
};
template <>
struct TagOf<int> {
    using Type = ZELCommandsNamespace::IntType;
};
template <>
struct TagOf<double> {
    using Type = ZELCommandsNamespace::DoubleType;
};
template <>
struct TagOf<std::wstring> {
    using Type = ZELCommandsNamespace::WStringType;
};
template <>
struct TagOf<std::vector<int>> {
    using Type = ZELCommandsNamespace::VectorOfIntType;
};

template <typename Command>
class Declaration {
public:
    Declaration(Command& command, const std::string& name, const std::wstring& description) : m_command(command)
    {
        m_command.RegisterCommandInfo(name, description);
    }

    template <auto Member>
    Declaration& Input(const std::string& name, const std::wstring& description,
                       PropertyBase::ArgRequirement requirement = CommandBase::Required)
    {
        using A = Bound<Member>;
        using Value = typename A::Value;
        using Tag = typename TagOf<Value>::Type;
        if constexpr (kIsPrimitiveValue<Value>)
            RegisterPrimitiveProperty<Value, Tag>(&m_command, name, description, CommandBase::EMPTY_DETAILED_DESCRIPTION,
                                                  CommandBase::In, requirement, &A::Set, &A::Get,
                                                  &A::GuardedSetPrimitive, &A::GuardedGetPrimitive);
        else
            RegisterNonPrimitiveProperty<Value, Tag>(&m_command, name, description,
                                                     CommandBase::EMPTY_DETAILED_DESCRIPTION, CommandBase::In,
                                                     requirement, &A::Set, &A::Get, &A::GuardedSetNonPrimitive,
                                                     &A::GuardedGetNonPrimitive);
        return *this;
    }

    template <auto Member>
    Declaration& Returns(const std::wstring& description)
    {
        using A = Bound<Member>;
        using Value = typename A::Value;
        using Tag = typename TagOf<Value>::Type;
        if constexpr (kIsPrimitiveValue<Value>)
            RegisterPrimitiveReturnValue<Value, Tag>(&m_command, description, CommandBase::EMPTY_DETAILED_DESCRIPTION,
                                                     &A::Set, &A::Get, &A::GuardedSetPrimitive,
                                                     &A::GuardedGetPrimitive);
        else
            RegisterNonPrimitiveReturnValue<Value, Tag>(&m_command, description,
                                                        CommandBase::EMPTY_DETAILED_DESCRIPTION, &A::Set, &A::Get,
                                                        &A::GuardedSetNonPrimitive, &A::GuardedGetNonPrimitive);
        return *this;
    }

    void Arguments(std::initializer_list<const char*> positionalOrder)
    {
        ArgumentList arguments;
        for (const char* name : positionalOrder)
            arguments.AddArgument(name);
        m_command.RegisterArgList(arguments, nullptr);
    }

private:
    template <auto Member>
    using Bound = MemberAccessors<Member>;

    Command& m_command;
};

template <typename Command>
Declaration<Command> Declare(Command& command, const std::string& name, const std::wstring& description)
{
    return Declaration<Command>(command, name, description);
}

} // namespace Kova::DebugScriptCommands

namespace Kova {
// The kit's name in a plug-in of one's own.
namespace PluginKit = DebugScriptCommands;
} // namespace Kova
