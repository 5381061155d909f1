/*
 * A member pointer passed as a template argument ties a property to one field of one command
 * class, and the tag converts between that field and a WeakValue. Values travel by two routes:
 * SetFrom and GetInto work on the command stored at construction, while the plain function
 * pointers work on whichever command the given handle holds. The Add functions at the end are
 * called from a command's constructor with *this.
 */
#pragma once
// A small typed property for the framework's tests and test modules: binds one data member of
// a command to a type tag and hands out guarded accessors of the signatures the tags call, so
// that commands can be declared without any plug-in code.
//
//   AddInput<IntType, &Probe::m_count>(*this, "count", L"How many");
//   AddReturn<WStringType, &Probe::m_result>(*this, L"What was received");

#include "ZELCommandsInfra/CommandBase.h"
#include "ZELCommandsInfra/StrongTypes.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace FrameworkTest {

// Left undefined, so a template argument that is not a pointer to a data member fails to compile.
template <typename M>
struct MemberTraits;

// For &Probe::m_count, of type int Probe::*, this yields Command = Probe and Value = int.
template <typename C, typename T>
struct MemberTraits<T C::*> {
    using Command = C;
    using Value = T;
};

template <typename Tag, auto Member>
class MemberProperty : public PropertyImplBase {
public:
    using Command = typename MemberTraits<decltype(Member)>::Command;
    using T = typename Tag::ValueType;
    // Extract writes straight into the member through a reference, so a merely convertible type
    // will not do: IntType with a double member is rejected here.
    static_assert(std::is_same_v<T, typename MemberTraits<decltype(Member)>::Value>,
                  "the member's type must be the tag's value type");
    // True for bool, int and double, false for strings and vectors; it selects the accessor
    // signatures below.
    static constexpr bool kPrimitive = std::is_arithmetic_v<T>;

    // Only the address of the command is kept, without ownership, so the property must not be used
    // after the command is gone.
    MemberProperty(Command& command, std::string name, std::wstring description, InOutType direction,
                   ArgRequirement requirement)
        : PropertyImplBase(std::move(name), std::move(description), CommandBase::EMPTY_DETAILED_DESCRIPTION,
                           direction, requirement),
          m_command(&command)
    {
    }

    bool CanExtract(const std::shared_ptr<WeakValue>& value) const override
    {
        // Converts into a scratch value, so asking leaves the command's member untouched; a null
        // pointer gives false.
        T ignored{};
        return value && Tag::Extract(*value, ignored);
    }

    // The value crosses as a WeakValue, so the source may belong to another command or even
    // another property class. SetFrom is called virtually, and an override in a derived class
    // takes part in the copy.
    void CopyFrom(const PropertyBase& other) override
    {
        const std::shared_ptr<PropertyImplBase> impl = PropertyBase::GetImplsPtr(other);
        if (!impl)
            throw std::logic_error("test property copied from an empty handle");
        std::shared_ptr<WeakValue> value;
        impl->GetInto(value);
        SetFrom(value);
    }

    bool SetFrom(const std::shared_ptr<WeakValue>& value) override
    {
        return value && Tag::Extract(*value, m_command->*Member);
    }

    void GetInto(std::shared_ptr<WeakValue>& value) const override { value = Tag::CreateWeakValue(m_command->*Member); }

    const ZELCommandsNamespace::StrongTypeBase& GetType() const override { return Tag::GetInstance(); }

    // The real signature is lost in the cast, so the caller must cast back to the exact one before
    // calling: T(handle) for a primitive, T*(handle) otherwise. IsPrimitive tells which applies.
    GenericFunctionPointer GetGetterFunctionPointer() const override
    {
        if constexpr (kPrimitive)
            return reinterpret_cast<GenericFunctionPointer>(&GetPrimitive);
        else
            return reinterpret_cast<GenericFunctionPointer>(&GetCopy);
    }

    // As with the getter, the form depends on kPrimitive: the value is passed as T for a primitive
    // and as const T& otherwise.
    GenericFunctionPointer GetSetterFunctionPointer() const override
    {
        if constexpr (kPrimitive)
            return reinterpret_cast<GenericFunctionPointer>(&SetPrimitive);
        else
            return reinterpret_cast<GenericFunctionPointer>(&SetByReference);
    }

    bool IsPrimitive() const override { return kPrimitive; }

    ZELCommandsNamespace::StrongTypePropertyBase CreateOptionsProperty() const override
    {
        return ZELCommandsNamespace::StrongTypePropertyBase(
            new ZELCommandsNamespace::StrongTypeOptionsPropertyImpl(GetName(), GetDescription()));
    }

private:
    // A null handle, an empty shared_ptr and a command of another class all end in a null pointer
    // here and throw, so the accessors never touch a member of the wrong object.
    static Command& Resolve(std::shared_ptr<CommandBase>* handle)
    {
        auto* command = handle ? dynamic_cast<Command*>(handle->get()) : nullptr;
        if (!command)
            throw std::invalid_argument("test property used with a foreign command");
        return *command;
    }

    static T GetPrimitive(std::shared_ptr<CommandBase>* handle) { return Resolve(handle).*Member; }
    // Returns a new heap object that the caller has to delete; changing it does not change the
    // command.
    static T* GetCopy(std::shared_ptr<CommandBase>* handle) { return new T(Resolve(handle).*Member); }
    static void SetPrimitive(std::shared_ptr<CommandBase>* handle, T value) { Resolve(handle).*Member = value; }
    static void SetByReference(std::shared_ptr<CommandBase>* handle, const T& value)
    {
        Resolve(handle).*Member = value;
    }

    Command* m_command;
};

template <typename Tag, auto Member>
void AddInput(typename MemberProperty<Tag, Member>::Command& command, std::string name, std::wstring description,
              PropertyBase::ArgRequirement requirement = CommandBase::Required)
{
    command.Register(PropertyBase(new MemberProperty<Tag, Member>(command, std::move(name), std::move(description),
                                                                  CommandBase::In, requirement)));
}

template <typename Tag, auto Member>
void AddReturn(typename MemberProperty<Tag, Member>::Command& command, std::wstring description)
{
    // Goes to the reflection info instead of Register, under the fixed name "returnValue", so it
    // needs no entry in the argument list.
    command.GetReflectionInfo().RegisterReturnValue(PropertyBase(new MemberProperty<Tag, Member>(
        command, "returnValue", std::move(description), CommandBase::Out, CommandBase::Required)));
}

// The order of the names is the positional order. An empty list still registers an argument list,
// one with no entries.
inline void AddArguments(CommandBase& command, std::initializer_list<const char*> names)
{
    ArgumentList arguments;
    for (const char* name : names)
        arguments.AddArgument(name);
    command.RegisterArgList(arguments, nullptr);
}

} // namespace FrameworkTest
