/*
 * Keeps a property's name, descriptions, direction and requirement in an implementation object,
 * which PropertyBase holds through a shared_ptr built from a raw pointer or taken over from an
 * existing one.
 */
#include "ZELCommandsInfra/PropertyBase.h"

#include <utility>

PropertyImplBase::PropertyImplBase(std::string name, std::wstring description, std::wstring detailedDescription,
                                   InOutType direction, ArgRequirement requirement)
    : m_name(std::move(name)),
      m_description(std::move(description)),
      m_detailedDescription(std::move(detailedDescription)),
      m_direction(direction),
      m_requirement(requirement)
{
}

PropertyImplBase::~PropertyImplBase() = default;

// If the control block cannot be allocated, shared_ptr deletes impl before the exception leaves.
PropertyBase::PropertyBase(PropertyImplBase* impl) : m_impl(impl) {}

PropertyBase::PropertyBase(std::shared_ptr<PropertyImplBase> impl) : m_impl(std::move(impl)) {}

PropertyBase::~PropertyBase() = default;

// Hands out a further owner, so the implementation stays alive while the caller holds it, even
// after the property is destroyed.
std::shared_ptr<PropertyImplBase> PropertyBase::GetImplsPtr(const PropertyBase& property)
{
    return property.m_impl;
}
