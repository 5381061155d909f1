/*
 * Covers the command framework below the runtime: what a command reports about itself, how its
 * inputs, argument order and return value are registered, how an options constructor wraps a
 * command, and how a module collects factories. Commands come from the shared test set, except for
 * one local class that starts without inputs so that a test can register them wrongly. Two
 * file-level pointers record which object a callback was given.
 */
#include "TestCommands.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace FrameworkTest;

TEST(CommandBase, DefaultsOfAPlainCommand)
{
    const HighlightEntity command;
    EXPECT_EQ(command.GetName(), "HighlightEntity");
    EXPECT_EQ(command.CommandName(), "HighlightEntity");
    EXPECT_EQ(command.GetDescription(), L"Highlights an entity");
    EXPECT_FALSE(command.IsAConstructor());
    // HighlightEntity does not override SizeOfImpl, so it reports the base's size.
    EXPECT_EQ(command.SizeOf(), sizeof(CommandBase));
    EXPECT_TRUE(CommandBase::EMPTY_DETAILED_DESCRIPTION.empty());
}

TEST(CommandBase, ReflectionKeepsInputsReturnValueAndArgumentOrder)
{
    const Probe probe;
    const ReflectionInfo& reflection = probe.GetReflectionInfo();
    // Only the five inputs count as properties. The return value is kept apart, which is why the
    // lookup of "returnValue" below finds nothing.
    ASSERT_EQ(reflection.GetProperties().size(), 5u);
    EXPECT_EQ(reflection.GetProperties()[3]->GetName(), "label");
    EXPECT_EQ(reflection.FindProperty("ids"), reflection.GetProperties()[4]);
    EXPECT_EQ(reflection.FindProperty("returnValue"), nullptr);
    EXPECT_EQ(reflection.FindProperty("nope"), nullptr);
    ASSERT_NE(reflection.GetReturnValue(), nullptr);
    EXPECT_EQ(reflection.GetReturnValue()->GetDirection(), PropertyImplBase::Out);
    // This order comes from the argument list, not from the declaration: "count" leads here, while
    // the first declared property is "flag".
    EXPECT_EQ(reflection.GetArgumentNames(), (std::vector<std::string>{"count", "flag", "scale", "label", "ids"}));
}

TEST(CommandBase, OptionalPropertiesAreNoticed)
{
    EXPECT_TRUE(Probe().GetReflectionInfo().ContainsOptionalProperties());
    EXPECT_FALSE(HighlightEntity().GetReflectionInfo().ContainsOptionalProperties());
    EXPECT_FALSE(Counters().GetReflectionInfo().ContainsOptionalProperties());
}

TEST(CommandBase, WeakReturnValueReadsTheReturnProperty)
{
    Switch on;
    // The member is set directly and the command is never run, so the weak value must come from
    // the return property's member.
    on.m_on = true;
    const std::shared_ptr<WeakValue> value = on.GetWeakReturnValue();
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->AsBool());
    // A command without a return property yields a null pointer, not an undefined value, so
    // callers have to test the pointer first.
    EXPECT_EQ(Nothing().GetWeakReturnValue(), nullptr);
}

// A command whose declaration is driven by the test, to reach the registration mistakes.
class Scratch : public CommandBase {
public:
    // Registers only a name and a description. Each test adds the inputs it needs, so the property
    // list starts empty.
    Scratch() { RegisterCommandInfo("Scratch", L"Scratch"); }
    int m_a = 0;
    int m_b = 0;

private:
    void RunImpl() override {}
};

TEST(CommandBase, RegistrationMistakesAreRefused)
{
    Scratch command;
    AddInput<IntType, &Scratch::m_a>(command, "a", L"A");
    // The clash is in the name "a", although the member differs. The extra parentheses keep the
    // comma between the template arguments from splitting the macro's arguments.
    EXPECT_THROW((AddInput<IntType, &Scratch::m_b>(command, "a", L"Also a")), std::logic_error);
    EXPECT_THROW(command.Register(PropertyBase(std::shared_ptr<PropertyImplBase>())), std::logic_error);
    EXPECT_THROW(command.GetReflectionInfo().RegisterReturnValue(PropertyBase(std::shared_ptr<PropertyImplBase>())),
                 std::logic_error);
    // "b" was never registered as an input. The next line repeats a registered name, which is
    // refused as well.
    EXPECT_THROW(AddArguments(command, {"a", "b"}), std::logic_error);
    EXPECT_THROW(AddArguments(command, {"a", "a"}), std::logic_error);
    // The refused calls must leave no trace: one property from the first AddInput, and no argument
    // names even though both lists began with the valid "a".
    EXPECT_EQ(command.GetReflectionInfo().GetProperties().size(), 1u);
    EXPECT_TRUE(command.GetReflectionInfo().GetArgumentNames().empty());
}

// Lives at file level because the callback below captures nothing and has no other place to leave
// the pointer.
CommandBase* g_calledWith = nullptr;

TEST(CommandBase, ArgumentListCallbackIsCalledWithTheCommand)
{
    Scratch command;
    AddInput<IntType, &Scratch::m_a>(command, "a", L"A");
    ArgumentList arguments;
    arguments.AddArgument("a");
    command.RegisterArgList(arguments, [](CommandBase* c) { g_calledWith = c; });
    EXPECT_EQ(g_calledWith, &command);
    EXPECT_EQ(command.GetReflectionInfo().GetArgumentNames(), (std::vector<std::string>{"a"}));
}

TEST(CommandOptionsConstructor, DescribesTheWrappedCommandWithoutRunningIt)
{
    const auto probe = std::make_shared<Probe>();
    // The wrapper shares ownership of the probe, so the test can still look at the probe's members
    // after using the wrapper.
    CommandOptionsConstructor options(probe);
    EXPECT_TRUE(options.IsAConstructor());
    EXPECT_EQ(options.GetName(), "Probe");
    EXPECT_EQ(options.CommandName(), "Probe");
    EXPECT_EQ(options.GetDescription(), L"Reports its inputs");
    EXPECT_EQ(options.GetCommand(), probe);
    EXPECT_EQ(options.SizeOf(), sizeof(CommandOptionsConstructor));

    const auto properties = options.GetOptionsProperties();
    ASSERT_EQ(properties.size(), 5u);
    // Options follow declaration order, so "flag" comes first here although "count" is the first
    // positional argument.
    EXPECT_EQ(properties[0].GetImpl()->GetName(), "flag");
    EXPECT_EQ(properties[4].GetImpl()->GetName(), "ids");
    EXPECT_EQ(properties[4].GetImpl()->GetDescription(), L"Some ids");

    options.Run();
    // An empty result shows that running the wrapper did not run the wrapped command, which would
    // have filled in its report.
    EXPECT_TRUE(probe->m_result.empty());
    EXPECT_THROW(CommandOptionsConstructor(nullptr), std::invalid_argument);
}

ZELStrongModule* g_initializedWith = nullptr;

std::wstring ModuleText() { return L"module text"; }

// Serves as the module's initialization callback. It registers three entries under two names,
// because the plain form and the options form of Probe share one.
void RegisterTwo(ZELStrongModule& module)
{
    g_initializedWith = &module;
    // The sample command supplies the name of the entry, while the factory beside it is what the
    // lookups hand out later.
    module.Register(*Create<Probe>(), &Create<Probe>);
    module.Register(CommandOptionsConstructor(Create<Probe>()), &CreateOptions<Probe>);
    module.Register(*Create<Switch>(), &Create<Switch>);
}

TEST(ZELStrongModule, InitializeRegistersThroughTheCallback)
{
    ZELStrongModule module("Mine", L"Mine module", "Mine", &RegisterTwo, &ModuleText);
    // Construction alone registers nothing; the callback waits for Initialize.
    EXPECT_TRUE(module.GetRegistrations().empty());
    module.Initialize();
    EXPECT_EQ(g_initializedWith, &module);

    const auto& registrations = module.GetRegistrations();
    ASSERT_EQ(registrations.size(), 3u);
    EXPECT_EQ(registrations[0].commandName, "Probe");
    EXPECT_FALSE(registrations[0].isOptionsConstructor);
    EXPECT_EQ(registrations[1].commandName, "Probe");
    EXPECT_TRUE(registrations[1].isOptionsConstructor);
    EXPECT_EQ(registrations[2].commandName, "Switch");

    EXPECT_EQ(module.FindFactory("Probe"), &Create<Probe>);
    // The two lookups keep the forms apart: the same name leads to different factories, and
    // Switch, which has no options form, gives null here.
    EXPECT_EQ(module.FindOptionsFactory("Probe"), &CreateOptions<Probe>);
    EXPECT_EQ(module.FindFactory("Switch"), &Create<Switch>);
    EXPECT_EQ(module.FindOptionsFactory("Switch"), nullptr);
    EXPECT_EQ(module.FindFactory("Nope"), nullptr);

    EXPECT_EQ(module.GetText(), L"module text");
    // Without a text function the module's text is empty.
    EXPECT_EQ(ZELStrongModule("M", L"", "M", nullptr, nullptr).GetText(), L"");
}

TEST(ZELStrongModule, RegistrationMistakesAreRefused)
{
    ZELStrongModule module("Mine", L"Mine module", "Mine", nullptr, nullptr);
    module.Register(Switch(), &Create<Switch>);
    // The same form under the same name is refused, unlike the plain and options forms of Probe,
    // which may share a name.
    EXPECT_THROW(module.Register(Switch(), &Create<Switch>), std::logic_error);
    EXPECT_THROW(module.Register(Probe(), nullptr), std::invalid_argument);
    // Neither the duplicate nor the entry with a null factory may be added, so only the first
    // registration remains.
    EXPECT_EQ(module.GetRegistrations().size(), 1u);
}

} // namespace
