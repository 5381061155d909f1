/*
 * Keeps a module's command factories in one list, keyed by command name plus form, so a command
 * and its options form can share a name. Construction leaves the list empty; Initialize runs the
 * callback, which is where Register calls fill it. The two lookups then scan that list through one
 * shared helper.
 */
#include "ZELCommandsInfra/ZELStrongModule.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

ZELStrongModule::ZELStrongModule(std::string name, std::wstring description, std::string scriptNamespace,
                                 InitCallback callback, TextFunction textFunction)
    : m_name(std::move(name)),
      m_description(std::move(description)),
      m_namespace(std::move(scriptNamespace)),
      m_callback(callback),
      m_textFunction(textFunction)
{
}

ZELStrongModule::~ZELStrongModule() = default;

void ZELStrongModule::Initialize()
{
    // Call this once: a second run repeats the callback's registrations, and Register throws on
    // the first duplicate.
    if (m_callback)
        m_callback(*this);
}

void ZELStrongModule::Register(const CommandBase& prototype, CommandFactory factory)
{
    const bool isOptionsConstructor = prototype.IsAConstructor();
    // Refusing null here lets a null lookup result mean only "not registered".
    if (!factory)
        throw std::invalid_argument("module '" + m_name + "': command '" + prototype.GetName() +
                                    "' registered without a factory");
    // Both fields must match: after a plain "Foo", an options form "Foo" is accepted, but another
    // plain "Foo" throws.
    const auto taken = std::find_if(m_registrations.begin(), m_registrations.end(), [&](const Registration& r) {
        return r.commandName == prototype.GetName() && r.isOptionsConstructor == isOptionsConstructor;
    });
    // A second registration under the same name would never be found, so it is a mistake.
    if (taken != m_registrations.end())
        throw std::logic_error("module '" + m_name + "': command '" + prototype.GetName() + "'" +
                               (isOptionsConstructor ? " (options form)" : "") + " registered twice");
    // The name is copied, so the prototype may die after this call. The factory is a bare function
    // pointer, so its library must stay loaded.
    m_registrations.push_back({prototype.GetName(), isOptionsConstructor, factory});
}

std::wstring ZELStrongModule::GetText() const
{
    return m_textFunction ? m_textFunction() : std::wstring();
}

namespace {

ZELStrongModule::CommandFactory Find(const std::vector<ZELStrongModule::Registration>& registrations,
                                     const std::string& commandName, bool isOptionsConstructor)
{
    for (const ZELStrongModule::Registration& registration : registrations) {
        if (registration.commandName == commandName && registration.isOptionsConstructor == isOptionsConstructor)
            return registration.factory;
    }
    // Callers must test for null before calling the result.
    return nullptr;
}

} // namespace

ZELStrongModule::CommandFactory ZELStrongModule::FindFactory(const std::string& commandName) const
{
    return Find(m_registrations, commandName, false);
}

ZELStrongModule::CommandFactory ZELStrongModule::FindOptionsFactory(const std::string& commandName) const
{
    return Find(m_registrations, commandName, true);
}
