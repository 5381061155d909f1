#pragma once
// The accessor signatures of a property of value type T, and the functions the framework gets
// for one data member: a static setter and getter that check the command's class, and the
// guarded pair that takes the command's shared handle and translates exceptions.
//
//   using A = MemberAccessors<&HighlightEntity::m_bodyId>;
//   A::Set(command, 3);                // std::invalid_argument for a null or foreign command
//   A::GuardedGetPrimitive(&handle);   // the same failures as std::runtime_error

#include "Translation.h"

#include "ZELCommandsInfra/CommandBase.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Kova::DebugScriptCommands {

// bool, int and double travel by value; strings and vectors by reference and heap copy.
template <typename T>
constexpr bool kIsPrimitiveValue = std::is_arithmetic_v<T>;

template <typename T>
struct AccessorTypes {
    using StaticSetter = void (*)(CommandBase*, const T&);
    using StaticGetter = T (*)(const CommandBase*);
    using PrimitiveGuardedSetter = void (*)(std::shared_ptr<CommandBase>*, T);
    using PrimitiveGuardedGetter = T (*)(std::shared_ptr<CommandBase>*);
    using NonPrimitiveGuardedSetter = void (*)(std::shared_ptr<CommandBase>*, const T&);
    using NonPrimitiveGuardedGetter = T* (*)(std::shared_ptr<CommandBase>*);
    // The guarded pair that fits T's kind.
    using GuardedSetter = std::conditional_t<kIsPrimitiveValue<T>, PrimitiveGuardedSetter, NonPrimitiveGuardedSetter>;
    using GuardedGetter = std::conditional_t<kIsPrimitiveValue<T>, PrimitiveGuardedGetter, NonPrimitiveGuardedGetter>;
};

template <typename MemberPointer>
struct MemberTraits;

template <typename Class, typename Value>
struct MemberTraits<Value Class::*> {
    using Command = Class;
    using Type = Value;
};

template <auto Member>
struct MemberAccessors {
    static_assert(std::is_member_object_pointer_v<decltype(Member)>,
                  "a property is bound to a data member: write &Command::m_member");
    using Command = typename MemberTraits<decltype(Member)>::Command;
    using Value = typename MemberTraits<decltype(Member)>::Type;
    static_assert(std::is_base_of_v<CommandBase, Command>, "a property's member must belong to a command class");

    static void Set(CommandBase* command, const Value& value)
    {
        if (command == nullptr)
            throw std::invalid_argument("null command pointer in set static method");
        auto* typed = dynamic_cast<Command*>(command);
        if (typed == nullptr)
            throw std::invalid_argument("invalid command type pointer in set static method");
        typed->*Member = value;
    }

    static Value Get(const CommandBase* command)
    {
        if (command == nullptr)
            throw std::invalid_argument("null command pointer in get static method");
        const auto* typed = dynamic_cast<const Command*>(command);
        if (typed == nullptr)
            throw std::invalid_argument("invalid command type pointer in get static method");
        return typed->*Member;
    }

    static void GuardedSetPrimitive(std::shared_ptr<CommandBase>* handle, Value value)
    {
        if (handle == nullptr)
            throw std::invalid_argument("null command pointer in set static method");
        Translated([&] { Set(handle->get(), value); });
    }

    static Value GuardedGetPrimitive(std::shared_ptr<CommandBase>* handle)
    {
        if (handle == nullptr)
            throw std::invalid_argument("null command pointer in get static method");
        return Translated([&] { return Get(handle->get()); });
    }

    static void GuardedSetNonPrimitive(std::shared_ptr<CommandBase>* handle, const Value& value)
    {
        if (handle == nullptr)
            throw std::invalid_argument("null command pointer in set static method");
        Translated([&] { Set(handle->get(), value); });
    }

    // The caller owns the returned copy.
    static Value* GuardedGetNonPrimitive(std::shared_ptr<CommandBase>* handle)
    {
        if (handle == nullptr)
            throw std::invalid_argument("null command pointer in get static method");
        return Translated([&] { return std::make_unique<Value>(Get(handle->get())).release(); });
    }
};

} // namespace Kova::DebugScriptCommands
