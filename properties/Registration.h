/*
 * Turns a description and a set of accessors into a Property and gives it to the command, as a
 * named property or as the return value. The four public functions fix the guarded signatures and
 * the declared kind, and for a return value also the name, direction and requirement, then forward
 * to detail::RegisterChecked. That function compares the declared kind with the one the tag
 * reports and throws if they differ. Declaration's Input and Returns pick the function from the
 * member's type, so commands declared that way take the pair that fits.
 */
#pragma once
// The four functions through which a command registers a property with the framework. The
// primitive pair takes bool, int or double, the non-primitive pair strings and vectors; a
// property declared through the wrong pair is a programming error reported as
// std::logic_error before anything is registered.

#include "Property.h"

#include "ZELCommandsInfra/CommandBase.h"

#include <stdexcept>
#include <string>

namespace Kova::DebugScriptCommands {

namespace detail {

// Starts with the parenthesis that the callers leave open after "strong command (".
inline const char* KindEnding(bool declaredPrimitive)
{
    return declaredPrimitive ? ") as a primitive type." : ") as a non-primitive type.";
}

} // namespace detail

// The kind named is the declared one, not the property's real one. An int property bodyID of
// HighlightEntity sent through the non-primitive pair gives "a property (bodyID) of strong command
// (HighlightEntity) as a non-primitive type." The command is dereferenced for its name, so it must
// not be null.
[[noreturn]] inline void ThrowWrongPropertyKind(const CommandBase* command, const std::string& propertyName,
                                                bool declaredPrimitive)
{
    throw std::logic_error("You have incorrectly defined a property (" + propertyName + ") of strong command (" +
                           command->GetName() + detail::KindEnding(declaredPrimitive));
}

// Takes no property name, since the command alone identifies its return value.
[[noreturn]] inline void ThrowWrongReturnValueKind(const CommandBase* command, bool declaredPrimitive)
{
    throw std::logic_error(std::string("You have incorrectly defined the return property") +
                           " of strong command (" + command->GetName() + detail::KindEnding(declaredPrimitive));
}

namespace detail {

// The one body of the four functions below: check the tag's kind against the function's, then
// build the property and hand it to the framework.
template <typename T, typename Tag, bool kDeclaredPrimitive, typename GuardedSetter, typename GuardedGetter>
void RegisterChecked(CommandBase* command, bool isReturnValue, const std::string& name,
                     const std::wstring& description, const std::wstring& detailedDescription,
                     PropertyBase::InOutType direction, PropertyBase::ArgRequirement requirement,
                     typename AccessorTypes<T>::StaticSetter staticSetter,
                     typename AccessorTypes<T>::StaticGetter staticGetter, GuardedSetter guardedSetter,
                     GuardedGetter guardedGetter)
{
    // The tag is asked at run time. IntType reports a primitive kind, so when it arrives through
    // the non-primitive pair, true meets a declared false and nothing is built or registered.
    if (Tag::GetInstance().IsESPrimitive() != kDeclaredPrimitive) {
        // Neither helper returns, so an error on a return value cannot run on into the message for
        // a named property.
        if (isReturnValue)
            ThrowWrongReturnValueKind(command, kDeclaredPrimitive);
        ThrowWrongPropertyKind(command, name, kDeclaredPrimitive);
    }
    // This has to be a compile-time test. The Property constructor takes the guarded signatures of
    // T's own kind, so with the other pair this branch would not compile. Discarding it lets a
    // wrong declaration build and then fail with the exceptions above.
    if constexpr (kIsPrimitiveValue<T> == kDeclaredPrimitive) {
        const Property<T, Tag> property(name, description, detailedDescription, direction, requirement, command,
                                        staticSetter, staticGetter, guardedSetter, guardedGetter);
        // A return value goes to the command's reflection info, while other properties go through
        // Register().
        if (isReturnValue)
            command->GetReflectionInfo().RegisterReturnValue(property);
        else
            command->Register(property);
    } else {
        // Reached only when a tag's kind disagrees with its value type, which no tag of the
        // framework does.
        throw std::logic_error("The type tag of property (" + name + ") does not match its value type.");
    }
}

} // namespace detail

// The guarded types are spelled out by kind instead of taken from AccessorTypes<T>::GuardedSetter.
// A call with T as std::wstring therefore still matches this signature, and the mismatch is
// reported by the run-time check.
template <typename T, typename Tag>
void RegisterPrimitiveProperty(CommandBase* command, const std::string& name, const std::wstring& description,
                               const std::wstring& detailedDescription, PropertyBase::InOutType direction,
                               PropertyBase::ArgRequirement requirement,
                               typename AccessorTypes<T>::StaticSetter staticSetter,
                               typename AccessorTypes<T>::StaticGetter staticGetter,
                               typename AccessorTypes<T>::PrimitiveGuardedSetter guardedSetter,
                               typename AccessorTypes<T>::PrimitiveGuardedGetter guardedGetter)
{
    detail::RegisterChecked<T, Tag, true>(command, false, name, description, detailedDescription, direction,
                                          requirement, staticSetter, staticGetter, guardedSetter, guardedGetter);
}

// Differs from the primitive form in the guarded pair: the setter takes a const reference and the
// getter returns a pointer to a copy the caller owns. The false passed on must agree with those
// signatures.
template <typename T, typename Tag>
void RegisterNonPrimitiveProperty(CommandBase* command, const std::string& name, const std::wstring& description,
                                  const std::wstring& detailedDescription, PropertyBase::InOutType direction,
                                  PropertyBase::ArgRequirement requirement,
                                  typename AccessorTypes<T>::StaticSetter staticSetter,
                                  typename AccessorTypes<T>::StaticGetter staticGetter,
                                  typename AccessorTypes<T>::NonPrimitiveGuardedSetter guardedSetter,
                                  typename AccessorTypes<T>::NonPrimitiveGuardedGetter guardedGetter)
{
    detail::RegisterChecked<T, Tag, false>(command, false, name, description, detailedDescription, direction,
                                           requirement, staticSetter, staticGetter, guardedSetter, guardedGetter);
}

// The caller gives no name, direction or requirement: a return value is registered as
// "returnValue", Out and Required. The wrong-kind message does not use that name.
template <typename T, typename Tag>
void RegisterPrimitiveReturnValue(CommandBase* command, const std::wstring& description,
                                  const std::wstring& detailedDescription,
                                  typename AccessorTypes<T>::StaticSetter staticSetter,
                                  typename AccessorTypes<T>::StaticGetter staticGetter,
                                  typename AccessorTypes<T>::PrimitiveGuardedSetter guardedSetter,
                                  typename AccessorTypes<T>::PrimitiveGuardedGetter guardedGetter)
{
    detail::RegisterChecked<T, Tag, true>(command, true, "returnValue", description, detailedDescription,
                                          CommandBase::Out, CommandBase::Required, staticSetter, staticGetter,
                                          guardedSetter, guardedGetter);
}

// A std::wstring result bound with Returns() arrives here with WStringType. The second flag, true,
// sends it to RegisterReturnValue and selects the return-value wording if the kind is wrong.
template <typename T, typename Tag>
void RegisterNonPrimitiveReturnValue(CommandBase* command, const std::wstring& description,
                                     const std::wstring& detailedDescription,
                                     typename AccessorTypes<T>::StaticSetter staticSetter,
                                     typename AccessorTypes<T>::StaticGetter staticGetter,
                                     typename AccessorTypes<T>::NonPrimitiveGuardedSetter guardedSetter,
                                     typename AccessorTypes<T>::NonPrimitiveGuardedGetter guardedGetter)
{
    detail::RegisterChecked<T, Tag, false>(command, true, "returnValue", description, detailedDescription,
                                           CommandBase::Out, CommandBase::Required, staticSetter, staticGetter,
                                           guardedSetter, guardedGetter);
}

} // namespace Kova::DebugScriptCommands
