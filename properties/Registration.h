#pragma once
// The four functions through which a command registers a property with the framework. The
// primitive pair takes bool, int or double, the non-primitive pair strings and vectors; a
// property declared through the wrong pair is a programming error reported as
// std::logic_error before anything is registered.

#include "properties/Property.h"

#include "ZELCommandsInfra/CommandBase.h"

#include <stdexcept>
#include <string>

namespace Kova::DebugScriptCommands {

[[noreturn]] void ThrowWrongPropertyKind(const CommandBase* command, const std::string& propertyName,
                                         bool declaredPrimitive);
[[noreturn]] void ThrowWrongReturnValueKind(const CommandBase* command, bool declaredPrimitive);

namespace detail {

template <typename T, typename Tag, typename GuardedSetter, typename GuardedGetter>
Property<T, Tag> MakeProperty(CommandBase* command, const std::string& name, const std::wstring& description,
                              const std::wstring& detailedDescription, PropertyBase::InOutType direction,
                              PropertyBase::ArgRequirement requirement,
                              typename AccessorTypes<T>::StaticSetter staticSetter,
                              typename AccessorTypes<T>::StaticGetter staticGetter, GuardedSetter guardedSetter,
                              GuardedGetter guardedGetter)
{
    return Property<T, Tag>(name, description, detailedDescription, direction, requirement, command, staticSetter,
                            staticGetter, guardedSetter, guardedGetter);
}

// Reached only when a tag's kind disagrees with its value type, which no tag of the framework does.
template <typename T>
[[noreturn]] void ThrowMismatchedTag(const std::string& name)
{
    throw std::logic_error("The type tag of property (" + name + ") does not match its value type.");
}

} // namespace detail

template <typename T, typename Tag>
void RegisterPrimitiveProperty(CommandBase* command, const std::string& name, const std::wstring& description,
                               const std::wstring& detailedDescription, PropertyBase::InOutType direction,
                               PropertyBase::ArgRequirement requirement,
                               typename AccessorTypes<T>::StaticSetter staticSetter,
                               typename AccessorTypes<T>::StaticGetter staticGetter,
                               typename AccessorTypes<T>::PrimitiveGuardedSetter guardedSetter,
                               typename AccessorTypes<T>::PrimitiveGuardedGetter guardedGetter)
{
    if (!Tag::GetInstance().IsESPrimitive())
        ThrowWrongPropertyKind(command, name, true);
    if constexpr (kIsPrimitiveValue<T>) {
        command->Register(detail::MakeProperty<T, Tag>(command, name, description, detailedDescription, direction,
                                                       requirement, staticSetter, staticGetter, guardedSetter,
                                                       guardedGetter));
    } else {
        detail::ThrowMismatchedTag<T>(name);
    }
}

template <typename T, typename Tag>
void RegisterNonPrimitiveProperty(CommandBase* command, const std::string& name, const std::wstring& description,
                                  const std::wstring& detailedDescription, PropertyBase::InOutType direction,
                                  PropertyBase::ArgRequirement requirement,
                                  typename AccessorTypes<T>::StaticSetter staticSetter,
                                  typename AccessorTypes<T>::StaticGetter staticGetter,
                                  typename AccessorTypes<T>::NonPrimitiveGuardedSetter guardedSetter,
                                  typename AccessorTypes<T>::NonPrimitiveGuardedGetter guardedGetter)
{
    if (Tag::GetInstance().IsESPrimitive())
        ThrowWrongPropertyKind(command, name, false);
    if constexpr (!kIsPrimitiveValue<T>) {
        command->Register(detail::MakeProperty<T, Tag>(command, name, description, detailedDescription, direction,
                                                       requirement, staticSetter, staticGetter, guardedSetter,
                                                       guardedGetter));
    } else {
        detail::ThrowMismatchedTag<T>(name);
    }
}

template <typename T, typename Tag>
void RegisterPrimitiveReturnValue(CommandBase* command, const std::wstring& description,
                                  const std::wstring& detailedDescription,
                                  typename AccessorTypes<T>::StaticSetter staticSetter,
                                  typename AccessorTypes<T>::StaticGetter staticGetter,
                                  typename AccessorTypes<T>::PrimitiveGuardedSetter guardedSetter,
                                  typename AccessorTypes<T>::PrimitiveGuardedGetter guardedGetter)
{
    if (!Tag::GetInstance().IsESPrimitive())
        ThrowWrongReturnValueKind(command, true);
    if constexpr (kIsPrimitiveValue<T>) {
        command->GetReflectionInfo().RegisterReturnValue(detail::MakeProperty<T, Tag>(
            command, "returnValue", description, detailedDescription, CommandBase::Out, CommandBase::Required,
            staticSetter, staticGetter, guardedSetter, guardedGetter));
    } else {
        detail::ThrowMismatchedTag<T>("returnValue");
    }
}

template <typename T, typename Tag>
void RegisterNonPrimitiveReturnValue(CommandBase* command, const std::wstring& description,
                                     const std::wstring& detailedDescription,
                                     typename AccessorTypes<T>::StaticSetter staticSetter,
                                     typename AccessorTypes<T>::StaticGetter staticGetter,
                                     typename AccessorTypes<T>::NonPrimitiveGuardedSetter guardedSetter,
                                     typename AccessorTypes<T>::NonPrimitiveGuardedGetter guardedGetter)
{
    if (Tag::GetInstance().IsESPrimitive())
        ThrowWrongReturnValueKind(command, false);
    if constexpr (!kIsPrimitiveValue<T>) {
        command->GetReflectionInfo().RegisterReturnValue(detail::MakeProperty<T, Tag>(
            command, "returnValue", description, detailedDescription, CommandBase::Out, CommandBase::Required,
            staticSetter, staticGetter, guardedSetter, guardedGetter));
    } else {
        detail::ThrowMismatchedTag<T>("returnValue");
    }
}

} // namespace Kova::DebugScriptCommands
