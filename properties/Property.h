/*
 * Ties one data member of a command to a script-visible property through plain function pointers.
 * A Property is a thin handle that allocates a PropertyImpl and passes it to PropertyBase; the
 * impl keeps the command pointer and the accessors. Incoming script values go through Tag::Extract
 * to the static setter, outgoing ones from the static getter through Tag::CreateWeakValue. To copy
 * between properties, the target's CopyFrom wraps the source in a Property, which checks the value
 * type before it reads the source command.
 */
#pragma once
// The typed property objects of the plug-in's commands, for one value type T and its type tag:
//   Property<T, Tag>      the handle a command builds and registers;
//   PropertyImpl<T, Tag>  what the framework calls: it converts script values into the
//                         command's member and back through the static accessors, and hands
//                         out the guarded accessors;
//   ZELCommandsNamespace::StrongTypeProperty<std::shared_ptr<CommandBase>, T>
//                         the handle of an options property.
// Commands do not use these directly: they declare properties with Declare (Declare.h).

#include "Accessors.h"

#include "ZELCommandsInfra/CommandBase.h"
#include "ZELCommandsInfra/PropertyBase.h"
#include "ZELCommandsInfra/StrongTypeProperty.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace ZELCommandsNamespace {

// Adds no data to its base, so converting one back to StrongTypePropertyBase loses no state. Owner
// and T are not used in the body; they only set the type apart.
template <typename Owner, typename T>
class StrongTypeProperty : public StrongTypePropertyBase {
public:
    explicit StrongTypeProperty(const StrongTypePropertyBase& other) : StrongTypePropertyBase(other) {}
    ~StrongTypeProperty() override = default;
};

} // namespace ZELCommandsNamespace

// The command is held by raw pointer and not owned, so it must stay alive as long as anything
// reads or writes through the impl. Only the guarded pair that fits T is set; the other stays
// null.
template <typename T, typename Tag>
class PropertyImpl : public PropertyImplBase {
public:
    using Types = Kova::DebugScriptCommands::AccessorTypes<T>;
    using StaticSetter = typename Types::StaticSetter;
    using StaticGetter = typename Types::StaticGetter;
    using GuardedSetter = typename Types::GuardedSetter;
    using GuardedGetter = typename Types::GuardedGetter;
    static constexpr bool kPrimitive = Kova::DebugScriptCommands::kIsPrimitiveValue<T>;

    PropertyImpl(const std::string& name, const std::wstring& description, const std::wstring& detailedDescription,
                 PropertyBase::InOutType direction, PropertyBase::ArgRequirement requirement, CommandBase* command,
                 StaticSetter staticSetter, StaticGetter staticGetter, GuardedSetter guardedSetter,
                 GuardedGetter guardedGetter)
        : PropertyImplBase(name, description, detailedDescription, direction, requirement),
          m_command(command),
          m_staticSetter(staticSetter),
          m_staticGetter(staticGetter)
    {
        // The guarded parameters have the signature chosen for T's kind, so assigning them to the
        // other pair would not compile; if constexpr drops that branch. For int the setter takes
        // its value by copy, for std::wstring by const reference.
        if constexpr (kPrimitive) {
            m_primitiveGuardedSetter = guardedSetter;
            m_primitiveGuardedGetter = guardedGetter;
        } else {
            m_nonPrimitiveGuardedSetter = guardedSetter;
            m_nonPrimitiveGuardedGetter = guardedGetter;
        }
    }
    ~PropertyImpl() override = default;

    // An empty handle holds no value, so nothing can be extracted from it.
    bool CanExtract(const std::shared_ptr<WeakValue>& value) const override
    {
        // The conversion runs in full into a temporary that is then dropped, so the answer rests
        // on the same test as SetFrom while the command stays untouched.
        T converted{};
        return value && Tag::Extract(*value, converted);
    }

    void CopyFrom(const PropertyBase& other) override;

    // Returns false and leaves the member as it was when the handle is empty or the value does not
    // convert to T. A failure in the static setter, such as std::invalid_argument from
    // MemberAccessors::Set for a command of another class, leaves as an exception instead.
    bool SetFrom(const std::shared_ptr<WeakValue>& value) override
    {
        T converted{};
        if (!value || !Tag::Extract(*value, converted))
            return false;
        m_staticSetter(m_command, converted);
        return true;
    }

    // Replaces the handle itself rather than writing into the WeakValue it held, so an empty
    // handle may be passed and other holders of the old value see no change.
    void GetInto(std::shared_ptr<WeakValue>& value) const override
    {
        const T current = m_staticGetter(m_command);
        value = Tag::CreateWeakValue(current);
    }

    const ZELCommandsNamespace::StrongTypeBase& GetType() const override { return Tag::GetInstance(); }

    // The real signature is erased here, so a caller must cast the pointer back to the exact type
    // before calling it, and IsPrimitive() tells which one. For int it returns int; for
    // std::wstring it returns a std::wstring* to a heap copy that the caller owns.
    GenericFunctionPointer GetGetterFunctionPointer() const override
    {
        return m_primitive ? reinterpret_cast<GenericFunctionPointer>(m_primitiveGuardedGetter)
                           : reinterpret_cast<GenericFunctionPointer>(m_nonPrimitiveGuardedGetter);
    }

    // The same cast back is needed as for the getter: the value parameter is T for a primitive and
    // const T& otherwise.
    GenericFunctionPointer GetSetterFunctionPointer() const override
    {
        return m_primitive ? reinterpret_cast<GenericFunctionPointer>(m_primitiveGuardedSetter)
                           : reinterpret_cast<GenericFunctionPointer>(m_nonPrimitiveGuardedSetter);
    }

    bool IsPrimitive() const override { return m_primitive; }

    // Only the name and description carry over; the command, accessors, direction and requirement
    // are not passed on. The typed handle is converted to its base type on return.
    ZELCommandsNamespace::StrongTypePropertyBase CreateOptionsProperty() const override
    {
        const ZELCommandsNamespace::StrongTypePropertyBase options(
            new ZELCommandsNamespace::StrongTypeOptionsPropertyImpl(GetName(), GetDescription()));
        return ZELCommandsNamespace::StrongTypeProperty<std::shared_ptr<CommandBase>, T>(options);
    }

    CommandBase* GetCommand() const { return m_command; }
    StaticGetter GetStaticGetter() const { return m_staticGetter; }

private:
    CommandBase* m_command;
    StaticSetter m_staticSetter;
    StaticGetter m_staticGetter;
    typename Types::PrimitiveGuardedSetter m_primitiveGuardedSetter = nullptr;
    typename Types::PrimitiveGuardedGetter m_primitiveGuardedGetter = nullptr;
    typename Types::NonPrimitiveGuardedSetter m_nonPrimitiveGuardedSetter = nullptr;
    typename Types::NonPrimitiveGuardedGetter m_nonPrimitiveGuardedGetter = nullptr;
    // Follows from T alone, so it agrees with the pair the constructor filled.
    bool m_primitive = kPrimitive;
};

template <typename T, typename Tag>
class Property : public PropertyBase {
public:
    using Impl = PropertyImpl<T, Tag>;

    Property(const std::string& name, const std::wstring& description, const std::wstring& detailedDescription,
             PropertyBase::InOutType direction, PropertyBase::ArgRequirement requirement, CommandBase* command,
             typename Impl::StaticSetter staticSetter, typename Impl::StaticGetter staticGetter,
             typename Impl::GuardedSetter guardedSetter, typename Impl::GuardedGetter guardedGetter)
        : PropertyBase(new Impl(name, description, detailedDescription, direction, requirement, command,
                                staticSetter, staticGetter, guardedSetter, guardedGetter))
    {
    }
    explicit Property(std::shared_ptr<PropertyImplBase> impl) : PropertyBase(std::move(impl)) {}
    ~Property() override = default;

    // Gives a second handle on the impl obtained from the other property. Only an unset impl is
    // refused here; a different value type passes and is caught when GetImpl() is called.
    static Property DownCast(const PropertyBase& other)
    {
        std::shared_ptr<PropertyImplBase> impl = PropertyBase::GetImplsPtr(other);
        if (!impl)
            throw std::logic_error("Unset Impl while attempting to down-cast.");
        return Property(std::move(impl));
    }

    // The returned pointer is borrowed: the local shared_ptr ends with this call, so the pointer
    // is good only while this handle or another owner keeps the impl.
    Impl* GetImpl() const
    {
        const std::shared_ptr<PropertyImplBase> impl = PropertyBase::GetImplsPtr(*this);
        if (!impl)
            throw std::logic_error("Null impl pointer.");
        // A property of another value type cannot lend its getter to this one: calling it
        // through this signature would be undefined, so it is refused.
        auto* typed = dynamic_cast<Impl*>(impl.get());
        if (typed == nullptr)
            throw std::logic_error("Cannot copy from property '" + impl->GetName() + "' of type " +
                                   impl->GetType().GetTypeName() + " into a property of type " +
                                   Tag::GetInstance().GetTypeName() + ".");
        return typed;
    }

    // Reads the member of the bound command at the time of the call, so two calls can differ if
    // the command changed in between.
    T GetValue() const
    {
        const Impl* impl = GetImpl();
        return impl->GetStaticGetter()(impl->GetCommand());
    }
};

// Stands after Property because the body names that template. An unset source or one of another
// value type ends in std::logic_error. The value is read before the setter runs, so a failed read
// leaves this command's member unchanged.
template <typename T, typename Tag>
void PropertyImpl<T, Tag>::CopyFrom(const PropertyBase& other)
{
    const T value = Property<T, Tag>::DownCast(other).GetValue();
    m_staticSetter(m_command, value);
}
