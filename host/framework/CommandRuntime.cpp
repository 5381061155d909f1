/*
 * Finds a command by namespace and name and runs it with script values. List and both invoke
 * methods look through m_modules, which AddModule fills. An invocation makes a fresh instance,
 * pairs each value with one of its properties and leaves checking, setting, running and reading
 * the result to Execute. All of that happens inside TranslateFailures, so a failure reaches the
 * caller as std::runtime_error; an unknown namespace or command is reported before it, by
 * FindTarget.
 */
#include "ZELCommandsInfra/CommandRuntime.h"

#include "TextEncoding.h"

#include "ZELCommandsInfra/CommandOptionsConstructor.h"
#include "ZELCommandsInfra/HOLError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

using PropertyPointer = std::shared_ptr<PropertyImplBase>;
using Assignment = std::pair<PropertyPointer, std::shared_ptr<WeakValue>>;

// How a failed conversion names the expected type: "an int", "a bool", "an int[]".
std::string WithArticle(const std::string& typeName)
{
    // Goes by the first letter alone; an empty name takes "a".
    const bool vowel = !typeName.empty() && std::string("aeiou").find(typeName[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + typeName;
}

// The shortest text that reads back as the same double, spelled as a script would spell the
// special values. to_chars, unlike the printf family, ignores the process locale, which a
// toolkit in the host may have changed.
std::string FormatNumber(double number)
{
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number < 0 ? "-Infinity" : "Infinity";
    // The shortest form of a double needs at most 24 characters (-2.2250738585072014e-308), so the
    // conversion cannot run out of room. It writes no terminator, hence the string is built up to
    // written.ptr.
    char buffer[32];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, written.ptr);
}

// What a value that an int cannot take is: the number itself when the kind was right but the
// value is not (2.5, 1e10), otherwise just its kind.
std::string DescribeForInt(const WeakValue& value)
{
    if (value.GetKind() == WeakValue::Kind::Number)
        return "the number " + FormatNumber(value.AsNumber());
    return value.DescribeKind();
}

// For an int[] the first unsuitable item is named, counted from 0: [1, 2.5] gives "an array whose
// item 1 is the number 2.5". Other types get only the kind of the value.
std::string DescribeRefusedValue(const ZELCommandsNamespace::StrongTypeBase& type, const WeakValue& value)
{
    const std::string typeName = type.GetTypeName();
    if (typeName == "int")
        return DescribeForInt(value);
    if (typeName == "int[]" && value.GetKind() == WeakValue::Kind::Array) {
        const std::vector<WeakValue>& items = value.AsArray();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!ZELCommandsNamespace::IntType::GetInstance().CanConvert(items[i]))
                return "an array whose item " + std::to_string(i) + " is " + DescribeForInt(items[i]);
        }
    }
    return value.DescribeKind();
}

// A null pointer and a script's undefined both count as not given: an optional property keeps its
// default and a required one is reported missing.
bool IsAbsent(const std::shared_ptr<WeakValue>& value)
{
    return !value || value->GetKind() == WeakValue::Kind::Undefined;
}

std::string Plural(std::size_t count, const char* noun)
{
    // Zero takes the plural too: "0 arguments", "1 argument".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Runs one step that executes the module's code and gives every way it can fail the form the
// script sees: a std::exception's own text unchanged, a HOLError's message (the error freed
// here, as its thrower expects), anything else a text naming the command.
template <typename Step>
auto TranslateFailures(const std::string& label, Step&& step) -> decltype(step())
{
    // The text survives but the exception's own type does not: callers can tell failures apart
    // only by message or through FailureSource.
    try {
        return step();
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    } catch (HOLError* error) {
        // Owned before its message is read, so that it is freed even if the conversion throws. A
        // thrown null pointer gives the label with ": failed".
        const std::unique_ptr<HOLError> owned(error);
        throw std::runtime_error(owned ? ZELCommandsInfraDetail::ToUtf8(owned->GetMessage()) : label + ": failed");
    } catch (...) {
        throw std::runtime_error(label + ": failed with an unknown error");
    }
}

std::shared_ptr<CommandBase> Create(ZELStrongModule::CommandFactory factory, const std::string& label)
{
    // A null from the factory ends here as an error, so callers use the result without checking
    // it.
    std::shared_ptr<CommandBase> command = factory();
    if (!command)
        throw std::runtime_error(label + ": its factory made no command");
    return command;
}

PropertyInfo Describe(const PropertyImplBase& property)
{
    return {property.GetName(), property.GetType().GetTypeName(), property.GetDirection() == PropertyImplBase::In,
            property.GetRequirement() == PropertyImplBase::Required, property.GetDescription()};
}

CommandInfo Describe(const ZELStrongModule& module, const ZELStrongModule::Registration& registration)
{
    const std::string label = module.GetNamespace() + "." + registration.commandName;
    // The properties are declared by the command object, not by the module, so an instance is made
    // just to be read. It is never run.
    const std::shared_ptr<CommandBase> command = Create(registration.factory, label);
    const ReflectionInfo& reflection = command->GetReflectionInfo();

    CommandInfo info;
    info.name = registration.commandName;
    info.description = command->GetDescription();
    for (const PropertyPointer& property : reflection.GetProperties())
        info.inputs.push_back(Describe(*property));
    info.argumentOrder = reflection.GetArgumentNames();
    if (const PropertyPointer& returnValue = reflection.GetReturnValue()) {
        info.hasReturnValue = true;
        info.returnValue = Describe(*returnValue);
    }

    // A command registered without an options form has no factory here and skips this block.
    if (const ZELStrongModule::CommandFactory optionsFactory = module.FindOptionsFactory(registration.commandName)) {
        const std::shared_ptr<CommandBase> made = Create(optionsFactory, label);
        // The factory promises only a CommandBase; the cast establishes that the object can list
        // options.
        const auto* options = dynamic_cast<const CommandOptionsConstructor*>(made.get());
        if (!options)
            throw std::runtime_error(label + ": its options form is not a CommandOptionsConstructor");
        info.hasOptionsForm = true;
        for (const ZELCommandsNamespace::StrongTypePropertyBase& property : options->GetOptionsProperties()) {
            // A property without an implementation has no name to show and is left out.
            if (const auto& impl = property.GetImpl())
                info.optionsProperties.emplace_back(impl->GetName(), impl->GetDescription());
        }
    }
    return info;
}

// Checks every argument before any is set, so that a failing call leaves no half-filled
// command behind, then sets them, runs the command and reads its return value.
std::shared_ptr<WeakValue> Execute(const std::string& label, const std::shared_ptr<CommandBase>& command,
                                   const std::vector<Assignment>& assignments,
                                   CommandRuntime::FailureSource* failureSource)
{
    for (const Assignment& assignment : assignments) {
        const PropertyImplBase& property = *assignment.first;
        // An undefined value is not checked against the type, so passing undefined for a required
        // int reads as "missing argument" from the next loop, not as a wrong type.
        if (IsAbsent(assignment.second))
            continue;
        if (!property.CanExtract(assignment.second))
            throw std::runtime_error(label + ": argument '" + property.GetName() + "' expects " +
                                     WithArticle(property.GetType().GetTypeName()) + ", got " +
                                     DescribeRefusedValue(property.GetType(), *assignment.second));
    }
    for (const PropertyPointer& property : command->GetReflectionInfo().GetProperties()) {
        if (property->GetRequirement() != PropertyImplBase::Required)
            continue;
        // Compares pointers, not names. This works because the callers took each property from
        // this same instance's reflection; properties of another instance would never match.
        const bool given = std::any_of(assignments.begin(), assignments.end(), [&](const Assignment& a) {
            return a.first == property && !IsAbsent(a.second);
        });
        if (!given)
            throw std::runtime_error(label + ": missing argument '" + property->GetName() + "'");
    }

    for (const Assignment& assignment : assignments) {
        if (IsAbsent(assignment.second))
            continue;
        // SetFrom has its own say even after CanExtract agreed. Earlier arguments are already set
        // by then, which does no harm as the instance serves this one call and is dropped.
        if (!assignment.first->SetFrom(assignment.second))
            throw std::runtime_error(label + ": argument '" + assignment.first->GetName() + "' was refused");
    }

    // Only a std::exception that leaves Run is put down to the command. A bad argument above or a
    // failing getter below keeps the source at Runtime, which the invoke methods set beforehand.
    try {
        command->Run();
    } catch (const std::exception&) {
        if (failureSource != nullptr)
            *failureSource = CommandRuntime::FailureSource::Command;
        throw;
    }

    const PropertyPointer& returnValue = command->GetReflectionInfo().GetReturnValue();
    // A command that declares no return value answers undefined, not an error.
    if (!returnValue)
        return WeakValue::Undefined();
    const GenericFunctionPointer getter = returnValue->GetGetterFunctionPointer();
    if (!getter)
        throw std::runtime_error(label + ": its return value has no getter");
    // The command's own guarded getter, so that the value leaves the command through the same
    // boundary as every other host would use.
    std::shared_ptr<CommandBase> handle = command;
    // The getter receives the address of a shared_ptr, which is why the local handle exists:
    // command itself is const here. The handle must live until the call returns.
    std::shared_ptr<WeakValue> value =
        returnValue->GetType().CallGuardedGetter(getter, returnValue->IsPrimitive(), &handle);
    // A null from the getter is answered as undefined, just like a command without a return value.
    return value ? value : WeakValue::Undefined();
}

} // namespace

CommandRuntime::CommandRuntime() = default;

CommandRuntime::~CommandRuntime() = default;

void CommandRuntime::AddModule(std::shared_ptr<ZELStrongModule> module)
{
    if (!module)
        throw std::invalid_argument("CommandRuntime::AddModule: no module");
    // Keeps namespaces unique, so the first match in FindTarget is the only one. The comparison is
    // exact, upper and lower case included. A refused module leaves m_modules as it was.
    if (HasNamespace(module->GetNamespace()))
        throw std::runtime_error("namespace '" + module->GetNamespace() + "' of module '" + module->GetName() +
                                 "' is already taken");
    m_modules.push_back(std::move(module));
}

bool CommandRuntime::HasNamespace(const std::string& scriptNamespace) const
{
    return std::any_of(m_modules.begin(), m_modules.end(),
                       [&](const auto& module) { return module->GetNamespace() == scriptNamespace; });
}

std::vector<NamespaceInfo> CommandRuntime::List() const
{
    std::vector<NamespaceInfo> namespaces;
    for (const std::shared_ptr<ZELStrongModule>& module : m_modules) {
        NamespaceInfo info{module->GetNamespace(), module->GetName(), module->GetDescription(), {}};
        for (const ZELStrongModule::Registration& registration : module->GetRegistrations()) {
            // An options form is described together with the command it belongs to, through
            // FindOptionsFactory, so it must not appear as a command of its own.
            if (registration.isOptionsConstructor)
                continue;
            const std::string label = module->GetNamespace() + "." + registration.commandName;
            // Describe runs the module's factories, which may throw. One failing command ends the
            // whole listing; no partial list is returned.
            info.commands.push_back(TranslateFailures(label, [&] { return Describe(*module, registration); }));
        }
        namespaces.push_back(std::move(info));
    }
    return namespaces;
}

namespace {

// A command that was found: its factory, never null when it comes from FindTarget, and
// "Namespace.Command" for error texts.
struct Target {
    std::string label;
    ZELStrongModule::CommandFactory factory;
};

Target FindTarget(const std::vector<std::shared_ptr<ZELStrongModule>>& modules, const std::string& scriptNamespace,
                  const std::string& command)
{
    const auto module = std::find_if(modules.begin(), modules.end(),
                                     [&](const auto& m) { return m->GetNamespace() == scriptNamespace; });
    if (module == modules.end())
        throw std::runtime_error("unknown namespace '" + scriptNamespace + "'");
    // Null for an unknown name. It is checked here so that the error can name the command and
    // Create never calls a null factory.
    const ZELStrongModule::CommandFactory factory = (*module)->FindFactory(command);
    if (!factory)
        throw std::runtime_error(scriptNamespace + ": unknown command '" + command + "'");
    return {scriptNamespace + "." + command, factory};
}

} // namespace

std::shared_ptr<WeakValue> CommandRuntime::Invoke(const std::string& scriptNamespace, const std::string& command,
                                                  const std::vector<std::shared_ptr<WeakValue>>& arguments,
                                                  FailureSource* failureSource)
{
    // Set before anything can throw, so that the caller reads a definite source even when the
    // lookup fails.
    if (failureSource != nullptr)
        *failureSource = FailureSource::Runtime;
    const Target target = FindTarget(m_modules, scriptNamespace, command);
    return TranslateFailures(target.label, [&] {
        const std::shared_ptr<CommandBase> instance = Create(target.factory, target.label);
        const ReflectionInfo& reflection = instance->GetReflectionInfo();
        const std::vector<std::string>& names = reflection.GetArgumentNames();
        // Also keeps names[i] below in range. For a list of one name, two values give "takes 1
        // argument, got 2". Fewer values pass, and Execute reports those that were required.
        if (arguments.size() > names.size())
            throw std::runtime_error(target.label + ": takes " + Plural(names.size(), "argument") + ", got " +
                                     std::to_string(arguments.size()));
        std::vector<Assignment> assignments;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            PropertyPointer property = reflection.FindProperty(names[i]);
            // RegisterArgList refuses such a name when the command is declared; checked again
            // because Execute dereferences the property.
            if (!property)
                throw std::runtime_error(target.label + ": its argument list names '" + names[i] +
                                         "', which it does not have");
            assignments.emplace_back(std::move(property), arguments[i]);
        }
        // The assignments refer to this instance's own properties, so instance and assignments
        // have to be handed over together.
        return Execute(target.label, instance, assignments, failureSource);
    });
}

std::shared_ptr<WeakValue> CommandRuntime::InvokeNamed(const std::string& scriptNamespace, const std::string& command,
                                                       const NamedArguments& arguments, FailureSource* failureSource)
{
    if (failureSource != nullptr)
        *failureSource = FailureSource::Runtime;
    const Target target = FindTarget(m_modules, scriptNamespace, command);
    return TranslateFailures(target.label, [&] {
        const std::shared_ptr<CommandBase> instance = Create(target.factory, target.label);
        const ReflectionInfo& reflection = instance->GetReflectionInfo();
        std::vector<Assignment> assignments;
        for (const auto& [name, value] : arguments) {
            // Searches all registered properties, not the argument list, so an input that has no
            // position can still be given by name.
            PropertyPointer property = reflection.FindProperty(name);
            // A property that is not an input gets the same error as an unknown name, so a script
            // cannot set an output.
            if (!property || property->GetDirection() != PropertyImplBase::In)
                throw std::runtime_error(target.label + ": unknown argument '" + name + "'");
            // Counts a name as given even when its first value was undefined. Without this check
            // the later value would silently overwrite the earlier one in Execute.
            const bool repeated = std::any_of(assignments.begin(), assignments.end(),
                                              [&](const Assignment& a) { return a.first == property; });
            if (repeated)
                throw std::runtime_error(target.label + ": argument '" + name + "' given twice");
            assignments.emplace_back(std::move(property), value);
        }
        return Execute(target.label, instance, assignments, failureSource);
    });
}
