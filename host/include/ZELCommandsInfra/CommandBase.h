#pragma once
// The base of every script command. A command declares itself in its constructor:
//
//   RegisterCommandInfo("HighlightEntity", L"Highlights an entity");
//   Register(bodyIdProperty);                 // each input, in declaration order
//   GetReflectionInfo().RegisterReturnValue(resultProperty);
//   ArgumentList arguments; arguments.AddArgument("bodyID"); ...
//   RegisterArgList(arguments, nullptr);      // positional order of the inputs
//
// The runtime then sets the inputs through their properties, calls Run() (which runs the
// private RunImpl) and reads the return value. A failure is a thrown std::exception whose
// what() is the text the script sees.

#include "ZELCommandsInfra/PropertyBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CommandBase;

// The positional order of a command's inputs: the order of AddArgument calls.
class ArgumentList {
public:
    void AddArgument(const std::string& name) { m_names.push_back(name); }
    const std::vector<std::string>& GetNames() const { return m_names; }

private:
    std::vector<std::string> m_names;
};

// What a command declared about itself.
class ReflectionInfo {
public:
    // Keeps a share of the property as the command's return value ("returnValue").
    void RegisterReturnValue(const PropertyBase& property);
    // True once an Optional input has been registered.
    bool ContainsOptionalProperties() const;

    // Inputs in registration order.
    const std::vector<std::shared_ptr<PropertyImplBase>>& GetProperties() const { return m_properties; }
    std::shared_ptr<PropertyImplBase> FindProperty(const std::string& name) const;
    // Empty when the command returns nothing.
    const std::shared_ptr<PropertyImplBase>& GetReturnValue() const { return m_returnValue; }
    const std::vector<std::string>& GetArgumentNames() const { return m_argumentNames; }

private:
    friend class CommandBase;
    std::vector<std::shared_ptr<PropertyImplBase>> m_properties;
    std::shared_ptr<PropertyImplBase> m_returnValue;
    std::vector<std::string> m_argumentNames;
    bool m_hasOptional = false;
};

class CommandBase {
public:
    static constexpr PropertyBase::InOutType In = PropertyImplBase::In;
    static constexpr PropertyBase::InOutType Out = PropertyImplBase::Out;
    static constexpr PropertyBase::ArgRequirement Required = PropertyImplBase::Required;
    static constexpr PropertyBase::ArgRequirement Optional = PropertyImplBase::Optional;
    static const std::wstring EMPTY_DETAILED_DESCRIPTION;

    using ArgListCallback = void (*)(CommandBase*);

    CommandBase();
    CommandBase(const CommandBase&) = delete;
    CommandBase& operator=(const CommandBase&) = delete;
    virtual ~CommandBase();

    // True only for the options form of a command (CommandOptionsConstructor).
    virtual bool IsAConstructor() const;
    // The return value read through the "returnValue" property; empty when there is none.
    virtual std::shared_ptr<WeakValue> GetWeakReturnValue() const;

    void RegisterCommandInfo(const std::string& name, const std::wstring& description);
    // Keeps a share of an input property.
    void Register(const PropertyBase& property);
    void RegisterArgList(ArgumentList& arguments, ArgListCallback callback);

    // Prints a text for the script, through the runtime's message sink (standard output unless
    // the host set another).
    void PrintMessage(std::wstring text) const;

    const std::string& GetName() const { return m_name; }
    const std::wstring& GetDescription() const { return m_description; }
    ReflectionInfo& GetReflectionInfo() { return m_reflection; }
    const ReflectionInfo& GetReflectionInfo() const { return m_reflection; }

    void Run() { RunImpl(); }
    std::string CommandName() const { return GetCommandName(); }
    std::uint64_t SizeOf() const { return SizeOfImpl(); }

private:
    virtual void RunImpl() = 0;
    virtual std::string GetCommandName() const;
    virtual std::uint64_t SizeOfImpl() const;

    std::string m_name;
    std::wstring m_description;
    ReflectionInfo m_reflection;
};
