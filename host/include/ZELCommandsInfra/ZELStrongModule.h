#pragma once
// A module of script commands under one namespace. The plug-in builds it with its registration
// callback; Initialize() calls the callback with the module, and the callback registers each
// command (a prototype, read once, and the factory that the runtime keeps):
//
//   auto module = std::make_shared<ZELStrongModule>("Mine", L"Mine module", "Mine", &Init, nullptr);
//   module->Initialize();   // Init(module) runs: module.Register(*CreateFoo(), &CreateFoo); ...

#include "ZELCommandsInfra/CommandBase.h"

#include <memory>
#include <string>
#include <vector>

class ZELStrongModule {
public:
    using InitCallback = void (*)(ZELStrongModule&);
    using TextFunction = std::wstring (*)();
    using CommandFactory = std::shared_ptr<CommandBase> (*)();

    // One registration, in the order Register was called.
    struct Registration {
        std::string commandName;
        bool isOptionsConstructor;
        CommandFactory factory;
    };

    ZELStrongModule(std::string name, std::wstring description, std::string scriptNamespace,
                    InitCallback callback, TextFunction textFunction);
    ZELStrongModule(const ZELStrongModule&) = delete;
    ZELStrongModule& operator=(const ZELStrongModule&) = delete;
    virtual ~ZELStrongModule();

    // Calls the registration callback with this module.
    void Initialize();
    // Keeps the factory (the prototype is only read for its name and kind).
    void Register(const CommandBase& prototype, CommandFactory factory);

    const std::string& GetName() const { return m_name; }
    const std::wstring& GetDescription() const { return m_description; }
    const std::string& GetNamespace() const { return m_namespace; }
    // The module's own text, if it supplied a function for it; empty otherwise.
    std::wstring GetText() const;
    const std::vector<Registration>& GetRegistrations() const { return m_registrations; }
    // The factory of a command (not of an options form); null when there is none by that name.
    CommandFactory FindFactory(const std::string& commandName) const;
    CommandFactory FindOptionsFactory(const std::string& commandName) const;

private:
    std::string m_name;
    std::wstring m_description;
    std::string m_namespace;
    InitCallback m_callback;
    TextFunction m_textFunction;
    std::vector<Registration> m_registrations;
};
