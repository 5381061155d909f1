/*
 * Stores what a command declares about itself: name, description, properties, argument order and
 * return value, all gathered in m_reflection for whoever describes or calls the command.
 * RegisterArgList looks its names up among the properties already there, so Register must have run
 * for each of them. A wrong declaration throws std::logic_error while the command is being set up.
 */
#include "ZELCommandsInfra/CommandBase.h"

#include "MessageSink.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

const std::wstring CommandBase::EMPTY_DETAILED_DESCRIPTION;

namespace {

std::shared_ptr<PropertyImplBase> RequireImpl(const PropertyBase& property, const std::string& commandName,
                                              const char* what)
{
    std::shared_ptr<PropertyImplBase> impl = PropertyBase::GetImplsPtr(property);
    if (!impl)
        throw std::logic_error("command '" + commandName + "' registered " + what + " without an implementation");
    return impl;
}

} // namespace

// Kept apart from m_properties, so FindProperty does not see it. A second call replaces the first
// value.
void ReflectionInfo::RegisterReturnValue(const PropertyBase& property)
{
    std::shared_ptr<PropertyImplBase> impl = PropertyBase::GetImplsPtr(property);
    if (!impl)
        throw std::logic_error("a return property was registered without an implementation");
    m_returnValue = std::move(impl);
}

bool ReflectionInfo::ContainsOptionalProperties() const
{
    return m_hasOptional;
}

std::shared_ptr<PropertyImplBase> ReflectionInfo::FindProperty(const std::string& name) const
{
    const auto found = std::find_if(m_properties.begin(), m_properties.end(),
                                    [&name](const auto& property) { return property->GetName() == name; });
    return found == m_properties.end() ? nullptr : *found;
}

CommandBase::CommandBase() = default;

CommandBase::~CommandBase() = default;

bool CommandBase::IsAConstructor() const
{
    return false;
}

// Null when the command declares no return value; otherwise whatever GetInto leaves in the empty
// pointer.
std::shared_ptr<WeakValue> CommandBase::GetWeakReturnValue() const
{
    const std::shared_ptr<PropertyImplBase>& property = m_reflection.GetReturnValue();
    if (!property)
        return nullptr;
    std::shared_ptr<WeakValue> value;
    property->GetInto(value);
    return value;
}

void CommandBase::RegisterCommandInfo(const std::string& name, const std::wstring& description)
{
    // Register and RegisterArgList quote m_name in their errors, so this has to run before them
    // for the text to name the command.
    m_name = name;
    m_description = description;
}

void CommandBase::Register(const PropertyBase& property)
{
    std::shared_ptr<PropertyImplBase> impl = RequireImpl(property, m_name, "a property");
    // Named arguments are matched by property name, so a second property of the same name
    // could never be reached.
    if (m_reflection.FindProperty(impl->GetName()))
        throw std::logic_error("command '" + m_name + "' registered the property '" + impl->GetName() + "' twice");
    // Noted before the move below, which empties impl.
    if (impl->GetRequirement() == Optional)
        m_reflection.m_hasOptional = true;
    m_reflection.m_properties.push_back(std::move(impl));
}

void CommandBase::RegisterArgList(ArgumentList& arguments, ArgListCallback callback)
{
    const std::vector<std::string>& names = arguments.GetNames();
    for (auto name = names.begin(); name != names.end(); ++name) {
        if (!m_reflection.FindProperty(*name))
            throw std::logic_error("command '" + m_name + "' lists the argument '" + *name +
                                   "', which is not one of its inputs");
        // Searches only the names before this one: in {"a", "b", "a"} the third finds the first
        // and throws.
        if (std::find(names.begin(), name, *name) != name)
            throw std::logic_error("command '" + m_name + "' lists the argument '" + *name + "' twice");
    }
    // Stored only after every name has passed, and before the callback, which can therefore
    // already read the order.
    m_reflection.m_argumentNames = names;
    if (callback)
        callback(this);
}

void CommandBase::PrintMessage(std::wstring text) const
{
    ZELCommandsInfraDetail::DeliverMessage(text);
}

std::string CommandBase::GetCommandName() const
{
    return m_name;
}

// The object's own size, without the heap memory its strings and lists hold.
std::uint64_t CommandBase::SizeOfImpl() const
{
    return sizeof(CommandBase);
}
