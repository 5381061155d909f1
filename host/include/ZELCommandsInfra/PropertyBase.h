#pragma once
// A command property, as the framework sees it: a PropertyBase handle sharing one
// PropertyImplBase. The implementation knows the command it belongs to and converts script
// values into the command's member and back. Commands build their properties when they are
// constructed and register them with CommandBase::Register or ReflectionInfo::RegisterReturnValue;
// the framework keeps a share of each.

#include "ZELCommandsInfra/StrongTypeProperty.h"
#include "ZELCommandsInfra/StrongTypes.h"
#include "ZELCommandsInfra/WeakValue.h"

#include <memory>
#include <string>

class PropertyBase;

class PropertyImplBase {
public:
    enum InOutType { In, Out };
    enum ArgRequirement { Required, Optional };

    PropertyImplBase(std::string name, std::wstring description, std::wstring detailedDescription,
                     InOutType direction, ArgRequirement requirement);
    virtual ~PropertyImplBase();

    virtual bool CanExtract(const std::shared_ptr<WeakValue>& value) const = 0;
    virtual void CopyFrom(const PropertyBase& other) = 0;
    virtual bool SetFrom(const std::shared_ptr<WeakValue>& value) = 0;
    virtual void GetInto(std::shared_ptr<WeakValue>& value) const = 0;
    virtual const ZELCommandsNamespace::StrongTypeBase& GetType() const = 0;
    virtual GenericFunctionPointer GetGetterFunctionPointer() const = 0;
    virtual GenericFunctionPointer GetSetterFunctionPointer() const = 0;
    virtual bool IsPrimitive() const = 0;
    virtual ZELCommandsNamespace::StrongTypePropertyBase CreateOptionsProperty() const = 0;

    const std::string& GetName() const { return m_name; }
    const std::wstring& GetDescription() const { return m_description; }
    const std::wstring& GetDetailedDescription() const { return m_detailedDescription; }
    InOutType GetDirection() const { return m_direction; }
    ArgRequirement GetRequirement() const { return m_requirement; }

private:
    std::string m_name;
    std::wstring m_description;
    std::wstring m_detailedDescription;
    InOutType m_direction;
    ArgRequirement m_requirement;
};

class PropertyBase {
public:
    using InOutType = PropertyImplBase::InOutType;
    using ArgRequirement = PropertyImplBase::ArgRequirement;

    // Takes ownership of impl.
    explicit PropertyBase(PropertyImplBase* impl);
    explicit PropertyBase(std::shared_ptr<PropertyImplBase> impl);
    PropertyBase(const PropertyBase&) = default;
    PropertyBase& operator=(const PropertyBase&) = default;
    virtual ~PropertyBase();

    // The implementation a handle shares; empty for a handle built from an empty pointer.
    static std::shared_ptr<PropertyImplBase> GetImplsPtr(const PropertyBase& property);

private:
    std::shared_ptr<PropertyImplBase> m_impl;
};
