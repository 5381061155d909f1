#pragma once
// Strong-typed property handles of the framework. A command hands them out through
// PropertyImplBase::CreateOptionsProperty: an options property carries only the name and the
// description of the property it stands for, and is what the options form of a command
// (CommandOptionsConstructor) lists.

#include <memory>
#include <string>

namespace ZELCommandsNamespace {

class StrongTypePropertyImplBase {
public:
    StrongTypePropertyImplBase(std::string name, std::wstring description)
        : m_name(std::move(name)), m_description(std::move(description))
    {
    }
    virtual ~StrongTypePropertyImplBase() = default;

    const std::string& GetName() const { return m_name; }
    const std::wstring& GetDescription() const { return m_description; }

private:
    std::string m_name;
    std::wstring m_description;
};

class StrongTypeOptionsPropertyImpl : public StrongTypePropertyImplBase {
public:
    using StrongTypePropertyImplBase::StrongTypePropertyImplBase;
};

// A handle sharing one implementation; copies share it too.
class StrongTypePropertyBase {
public:
    // Takes ownership of impl.
    explicit StrongTypePropertyBase(StrongTypePropertyImplBase* impl) : m_impl(impl) {}
    StrongTypePropertyBase(const StrongTypePropertyBase&) = default;
    StrongTypePropertyBase& operator=(const StrongTypePropertyBase&) = default;
    virtual ~StrongTypePropertyBase() = default;

    const std::shared_ptr<StrongTypePropertyImplBase>& GetImpl() const { return m_impl; }

private:
    std::shared_ptr<StrongTypePropertyImplBase> m_impl;
};

} // namespace ZELCommandsNamespace
