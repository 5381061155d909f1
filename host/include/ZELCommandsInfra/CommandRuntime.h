#pragma once
// The host side of the framework: loads modules, lists what they registered and invokes
// commands with script values.
//
//   CommandRuntime runtime;
//   runtime.LoadModule("libKovaDebugScriptStrongCommands.so");
//   auto fps = runtime.Invoke("Debug", "testRenderPerformance", {});
//   runtime.InvokeNamed("Debug", "HighlightEntity", {{"bodyID", WeakValue::FromNumber(1)}, ...});
//
// Every failure is a std::runtime_error with a text for the script: a command's own failure
// text exactly as thrown, or a text naming the command ("Debug.HighlightEntity: argument
// 'bodyID' expects an int, got a string"). A HOLError pointer thrown by a command is freed here
// and its message becomes the text. The texts the runtime writes, a HOLError's among them, are
// UTF-8; a command's own text is bytes only the command knows how to read, and a caller that
// needs to tell the two apart passes a FailureSource to Invoke.

#include "ZELCommandsInfra/ZELStrongModule.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Where CommandBase::PrintMessage sends its text. Setting an empty function restores the
// default, which writes the text to standard output as UTF-8, exactly as given.
using MessageSink = std::function<void(const std::wstring&)>;
void SetMessageSink(MessageSink sink);

struct PropertyInfo {
    std::string name;
    std::string typeName;          // StrongTypeBase::GetTypeName
    bool isInput;                  // direction In
    bool isRequired;               // requirement Required
    std::wstring description;
};

struct CommandInfo {
    std::string name;
    std::wstring description;
    std::vector<PropertyInfo> inputs;           // in registration order
    std::vector<std::string> argumentOrder;     // positional order
    bool hasReturnValue = false;
    PropertyInfo returnValue{};
    bool hasOptionsForm = false;
    // Name and description of each options property the options form hands out.
    std::vector<std::pair<std::string, std::wstring>> optionsProperties;
};

struct NamespaceInfo {
    std::string scriptNamespace;
    std::string moduleName;
    std::wstring moduleDescription;
    std::vector<CommandInfo> commands;          // in registration order
};

class CommandRuntime {
public:
    using NamedArguments = std::vector<std::pair<std::string, std::shared_ptr<WeakValue>>>;

    CommandRuntime();
    ~CommandRuntime();
    CommandRuntime(const CommandRuntime&) = delete;
    CommandRuntime& operator=(const CommandRuntime&) = delete;

    // Adds a module built in this process; its namespace must not be taken yet.
    void AddModule(std::shared_ptr<ZELStrongModule> module);
    // Opens a shared library and adds the module its entry function builds. For a library
    // file lib<Prefix><Key>.so (Prefix "Kova" or none) the entry is the C++ function
    // std::shared_ptr<ZELStrongModule> CreateAndInit<Key>(), looked up by its mangled symbol,
    // and the marker, checked when present, is extern "C" int TALVEN_QRX2_INTERNAL_<Key>(),
    // which must return 1. The library stays loaded as long as the module does. Fails with a
    // text naming the path and the cause (missing file, no entry, marker refused, entry threw).
    std::shared_ptr<ZELStrongModule> LoadModule(const std::string& path);

    std::vector<NamespaceInfo> List() const;
    bool HasNamespace(const std::string& scriptNamespace) const;

    // Where the text of a failed call came from.
    enum class FailureSource {
        Runtime,  // written by the runtime: unknown command, arguments that do not fit, a HOLError
        Command,  // the what() of the std::exception the command threw while it ran, byte for byte
    };

    // Runs a command with positional arguments. A null or Undefined value leaves an optional
    // argument out. Returns the command's return value, or an Undefined value when it has none.
    // When the call fails and `failureSource` is given, it says where the text came from.
    std::shared_ptr<WeakValue> Invoke(const std::string& scriptNamespace, const std::string& command,
                                      const std::vector<std::shared_ptr<WeakValue>>& arguments,
                                      FailureSource* failureSource = nullptr);
    // Runs a command with named arguments.
    std::shared_ptr<WeakValue> InvokeNamed(const std::string& scriptNamespace, const std::string& command,
                                           const NamedArguments& arguments, FailureSource* failureSource = nullptr);

private:
    struct LoadedModule;
    std::vector<std::shared_ptr<ZELStrongModule>> m_modules;
};
