/*
 * Drives commands through CommandRuntime as a caller would: by namespace and command name, with
 * positional or named weak values. The fixture loads the Debug module, and the tests follow a call
 * from the matching of arguments through conversion, setters and the run to the return value or
 * the failure text. Others check which side a failure is attributed to, that namespaces are
 * unique, and what the listing reports. Counters kept as static members of the test commands show
 * whether a command ran or an error object was freed.
 */
#include "RuntimeTestSupport.h"
#include "TestCommands.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>

namespace {

using namespace FrameworkTest;

class InvokeTest : public testing::Test {
protected:
    // Each test starts with the namespace "Debug" already taken, which the test for a second
    // registration relies on.
    void SetUp() override { runtime.AddModule(MakeDebugModule()); }

    // Runs Probe with positional arguments and returns its report, which spells out every input as
    // the command received it.
    std::wstring ProbeText(const std::vector<std::shared_ptr<WeakValue>>& arguments)
    {
        return runtime.Invoke("Debug", "Probe", arguments)->AsString();
    }

    CommandRuntime runtime;
};

TEST_F(InvokeTest, PositionalArgumentsFollowTheArgumentListNotTheDeclaration)
{
    // The first value, 5, reaches "count" and the second reaches "flag", though "flag" is declared
    // first. Matching by declaration would offer a number to a bool and fail.
    EXPECT_EQ(ProbeText({Num(5), Flag(true), Num(0.5), Str(L"x"), Nums({1, -2})}),
              L"flag=1 count=5 scale=0.500000 label=x ids=1;-2;");
}

TEST_F(InvokeTest, AbsentOptionalArgumentsKeepTheirDefaults)
{
    const std::wstring defaults = L"flag=1 count=5 scale=0.500000 label=none ids=";
    EXPECT_EQ(ProbeText({Num(5), Flag(true), Num(0.5)}), defaults);
    // An undefined value and a null pointer both count as absent, so either can hold the place of
    // an optional argument.
    EXPECT_EQ(ProbeText({Num(5), Flag(true), Num(0.5), WeakValue::Undefined(), nullptr}), defaults);
    // The null keeps the place of "label", so that the array, fifth in the list, still reaches
    // "ids".
    EXPECT_EQ(ProbeText({Num(5), Flag(true), Num(0.5), nullptr, Nums({7})}),
              L"flag=1 count=5 scale=0.500000 label=none ids=7;");
}

TEST_F(InvokeTest, NamedArgumentsMayComeInAnyOrder)
{
    // The names are given in neither declaration nor argument order, and "label" is left out, so
    // it keeps its default "none".
    const auto result = runtime.InvokeNamed(
        "Debug", "Probe", {{"ids", Nums({3})}, {"scale", Num(2)}, {"flag", Flag(false)}, {"count", Num(-4)}});
    EXPECT_EQ(result->AsString(), L"flag=0 count=-4 scale=2.000000 label=none ids=3;");
}

TEST_F(InvokeTest, ReturnValuesOfEveryKind)
{
    EXPECT_TRUE(runtime.Invoke("Debug", "HighlightEntity", {Num(1), Num(0), Num(2)})->AsBool());
    EXPECT_FALSE(runtime.Invoke("Debug", "HighlightEntity", {Num(0), Num(0), Num(0)})->AsBool());
    EXPECT_TRUE(runtime.InvokeNamed("Debug", "Switch", {{"on", Flag(true)}})->AsBool());

    const auto counters = runtime.Invoke("Debug", "Counters", {});
    // Stops the test if the result is not an array, before the items are extracted from it.
    ASSERT_EQ(counters->GetKind(), WeakValue::Kind::Array);
    std::vector<int> values;
    ASSERT_TRUE(VectorOfIntType::Extract(*counters, values));
    EXPECT_EQ(values, (std::vector<int>{1, -2, 3}));

    // The counter is static and outlives each command, so the test compares with the value before
    // the call instead of assuming zero.
    const int runsBefore = Nothing::s_runs;
    // A command without a return value still gives the caller a value to dereference, of kind
    // Undefined, where GetWeakReturnValue on the command itself gives null.
    EXPECT_EQ(runtime.Invoke("Debug", "Nothing", {})->GetKind(), WeakValue::Kind::Undefined);
    EXPECT_EQ(Nothing::s_runs, runsBefore + 1);
}

TEST_F(InvokeTest, EveryCallGetsAFreshCommand)
{
    // Sets the optional label once. If the runtime reused the command object, "first" would show
    // up in the next report instead of "none".
    runtime.Invoke("Debug", "Probe", {Num(5), Flag(true), Num(0.5), Str(L"first")});
    EXPECT_EQ(ProbeText({Num(5), Flag(true), Num(0.5)}), L"flag=1 count=5 scale=0.500000 label=none ids=");
}

// One row of the failure table: a call that must fail and the complete text it must fail with.
struct ErrorCase {
    const char* name;
    // Takes the runtime as a parameter, so a row does not depend on the fixture and can be built
    // from plain lambdas.
    std::function<void(CommandRuntime&)> call;
    std::string expected;
};

TEST_F(InvokeTest, BadCallsFailWithATextNamingTheCommand)
{
    using Args = std::vector<std::shared_ptr<WeakValue>>;
    const auto positional = [](const char* command, Args arguments) {
        // Captures by copy because the call is made later, from the loop, when the parameters of
        // the enclosing lambda no longer exist.
        return [=](CommandRuntime& r) { r.Invoke("Debug", command, arguments); };
    };
    const auto named = [](const char* command, CommandRuntime::NamedArguments arguments) {
        return [=](CommandRuntime& r) { r.InvokeNamed("Debug", command, arguments); };
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // The rows pin the exact wording, including the singular in "takes 1 argument". 2147483648 is
    // one above the largest 32-bit int and so the first whole number refused on that side. Items
    // of an array count from zero: in {1, 2.5} the bad one is item 1. A return property cannot be
    // set by name and reads as an unknown argument.
    const ErrorCase cases[] = {
        {"unknown namespace", [](CommandRuntime& r) { r.Invoke("Nope", "Probe", {}); }, "unknown namespace 'Nope'"},
        {"unknown namespace, named", [](CommandRuntime& r) { r.InvokeNamed("Nope", "Probe", {}); },
         "unknown namespace 'Nope'"},
        {"unknown command", positional("Missing", {}), "Debug: unknown command 'Missing'"},
        {"too many", positional("HighlightEntity", {Num(1), Num(2), Num(3), Num(4)}),
         "Debug.HighlightEntity: takes 3 arguments, got 4"},
        {"too many for one", positional("Switch", {Flag(true), Flag(true)}), "Debug.Switch: takes 1 argument, got 2"},
        {"too many for none", positional("Counters", {Num(1)}), "Debug.Counters: takes 0 arguments, got 1"},
        {"missing", positional("Switch", {}), "Debug.Switch: missing argument 'on'"},
        {"undefined is missing", positional("Switch", {WeakValue::Undefined()}), "Debug.Switch: missing argument 'on'"},
        {"null is missing", positional("Switch", {nullptr}), "Debug.Switch: missing argument 'on'"},
        {"missing, named", named("Switch", {}), "Debug.Switch: missing argument 'on'"},
        {"first missing in declaration order", positional("Probe", {Num(1)}), "Debug.Probe: missing argument 'flag'"},
        {"string for int", positional("HighlightEntity", {Str(L"1"), Num(0), Num(0)}),
         "Debug.HighlightEntity: argument 'bodyID' expects an int, got a string"},
        {"fraction for int", positional("HighlightEntity", {Num(2.5), Num(0), Num(0)}),
         "Debug.HighlightEntity: argument 'bodyID' expects an int, got the number 2.5"},
        {"too large for int", positional("HighlightEntity", {Num(0), Num(2147483648.0), Num(0)}),
         "Debug.HighlightEntity: argument 'dimension' expects an int, got the number 2147483648"},
        {"1e10 for int", positional("HighlightEntity", {Num(0), Num(0), Num(1e10)}),
         "Debug.HighlightEntity: argument 'cellID' expects an int, got the number 1e+10"},
        {"NaN for int", positional("HighlightEntity", {Num(nan), Num(0), Num(0)}),
         "Debug.HighlightEntity: argument 'bodyID' expects an int, got the number NaN"},
        {"bool for int", positional("HighlightEntity", {Flag(true), Num(0), Num(0)}),
         "Debug.HighlightEntity: argument 'bodyID' expects an int, got a bool"},
        {"number for bool", positional("Switch", {Num(1)}), "Debug.Switch: argument 'on' expects a bool, got a number"},
        {"string for double", positional("Probe", {Num(1), Flag(true), Str(L"0.5")}),
         "Debug.Probe: argument 'scale' expects a double, got a string"},
        {"array for string", positional("Probe", {Num(1), Flag(true), Num(1), Nums({1})}),
         "Debug.Probe: argument 'label' expects a string, got an array"},
        {"number for int[]", named("Probe", {{"ids", Num(4)}}),
         "Debug.Probe: argument 'ids' expects an int[], got a number"},
        {"bad item in int[]", named("Probe", {{"ids", Nums({1, 2.5})}}),
         "Debug.Probe: argument 'ids' expects an int[], got an array whose item 1 is the number 2.5"},
        {"unknown name", named("Switch", {{"off", Flag(true)}}), "Debug.Switch: unknown argument 'off'"},
        {"return value is no argument", named("Switch", {{"returnValue", Flag(true)}}),
         "Debug.Switch: unknown argument 'returnValue'"},
        {"given twice", named("Switch", {{"on", Flag(true)}, {"on", Flag(false)}}),
         "Debug.Switch: argument 'on' given twice"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is compared, not a part of it, so any change to a message has to be made
        // here too.
        EXPECT_EQ(FailureOf([&] { c.call(runtime); }), c.expected);
    }
}

TEST_F(InvokeTest, ACommandsOwnFailureReachesTheCallerWithItsTextUnchanged)
{
    const struct {
        const char* name;
        Failing::Mode mode;
        // For bad_alloc the expected text is asked from the library itself, since the standard
        // leaves the wording of what() to the implementation.
        std::string expected;
    } cases[] = {
        {"runtime_error", Failing::RuntimeError, "<Error: Debug.Failing - no renderer available>"},
        {"invalid_argument", Failing::InvalidArgument, "invalid command type pointer in set static method"},
        {"bad_alloc", Failing::OutOfMemory, std::bad_alloc().what()},
        {"not an exception", Failing::NotAnException, "Debug.Failing: failed with an unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode travels as an ordinary number argument and selects what the command throws.
        // Only the throw of something that is no exception gets a text from the runtime, which
        // then names the command.
        EXPECT_EQ(FailureOf([&] { runtime.Invoke("Debug", "Failing", {Num(c.mode)}); }), c.expected);
    }
}

// A caller that must read a command's own bytes in the command's encoding learns whether the
// text is the command's own: only a std::exception thrown while the command ran is.
TEST_F(InvokeTest, TheFailureSourceTellsTheCommandsOwnTextFromTheRuntimes)
{
    using Source = CommandRuntime::FailureSource;
    const auto failing = [&](Failing::Mode mode) {
        // Copies the mode, which is gone by the time the loop makes the call, and reaches the
        // runtime through the fixture pointer.
        return [this, mode](Source* source) { runtime.Invoke("Debug", "Failing", {Num(mode)}, source); };
    };
    const struct {
        const char* name;
        // Receives the address at which the runtime reports the source. Calls elsewhere in these
        // tests omit that parameter.
        std::function<void(Source*)> call;
        Source expected;
    } cases[] = {
        {"runtime_error", failing(Failing::RuntimeError), Source::Command},
        {"bad_alloc", failing(Failing::OutOfMemory), Source::Command},
        {"named arguments",
         [&](Source* source) { runtime.InvokeNamed("Debug", "Failing", {{"mode", Num(Failing::RuntimeError)}}, source); },
         Source::Command},
        {"a host error, written in UTF-8 by the runtime", failing(Failing::HostError), Source::Runtime},
        {"not an exception", failing(Failing::NotAnException), Source::Runtime},
        {"a setter's failure", [&](Source* source) { runtime.Invoke("Debug", "Guarded", {Num(1)}, source); },
         Source::Runtime},
        {"an argument of the wrong kind",
         [&](Source* source) { runtime.Invoke("Debug", "Failing", {Str(L"x")}, source); }, Source::Runtime},
        {"an unknown command", [&](Source* source) { runtime.Invoke("Debug", "Absent", {}, source); },
         Source::Runtime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set from the start of every call, whatever the last one left.
        Source source = c.expected == Source::Command ? Source::Runtime : Source::Command;
        // Every row must arrive as a runtime_error, even bad_alloc, which is not derived from it.
        // The original type is therefore lost to the caller, and the source is what still tells
        // the cases apart.
        EXPECT_THROW(c.call(&source), std::runtime_error);
        // The variable began with the opposite value, so a call that never wrote to it would fail
        // here.
        EXPECT_EQ(source, c.expected);
    }
}

TEST_F(InvokeTest, AHostErrorBecomesItsMessageInUtf8AndIsFreedOnce)
{
    // The count is static and other tests raise host errors as well, so only the difference across
    // this one call means anything.
    const int destroyedBefore = CountedHOLError::s_destroyed;
    // The message mixes characters of two, three and four UTF-8 bytes, so a narrowing or a cut in
    // the conversion would show.
    EXPECT_EQ(FailureOf([&] { runtime.Invoke("Debug", "Failing", {Num(Failing::HostError)}); }),
              "host says \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // Exactly one more: no change would mean a leaked error object, and two would mean it was
    // destroyed twice.
    EXPECT_EQ(CountedHOLError::s_destroyed, destroyedBefore + 1);
}

TEST_F(InvokeTest, ASetterFailureStopsTheCallBeforeItRuns)
{
    const int runsBefore = Guarded::s_runs;
    // The setter's text arrives without the command's name in front, unlike the texts for
    // arguments of the wrong kind.
    EXPECT_EQ(FailureOf([&] { runtime.Invoke("Debug", "Guarded", {Num(1)}); }),
              "null command pointer in set static method");
    // The argument converts, but its setter fails, so the run must not start with a half-filled
    // command.
    EXPECT_EQ(Guarded::s_runs, runsBefore);
}

TEST_F(InvokeTest, NamespacesAreTakenOnce)
{
    EXPECT_TRUE(runtime.HasNamespace("Debug"));
    EXPECT_FALSE(runtime.HasNamespace("Viewer"));
    // A second module object with the same namespace is refused. The text names both the namespace
    // and the module, as the two can differ: "Debug" belongs to "Debug_Test" here.
    EXPECT_EQ(FailureOf([&] { runtime.AddModule(MakeDebugModule()); }),
              "namespace 'Debug' of module 'Debug_Test' is already taken");
    EXPECT_THROW(runtime.AddModule(nullptr), std::invalid_argument);
}

TEST_F(InvokeTest, ListDescribesCommandsInRegistrationOrder)
{
    const std::vector<NamespaceInfo> namespaces = runtime.List();
    // Stops here on a wrong count, because the next line takes the first entry by reference.
    ASSERT_EQ(namespaces.size(), 1u);
    const NamespaceInfo& debug = namespaces[0];
    EXPECT_EQ(debug.scriptNamespace, "Debug");
    EXPECT_EQ(debug.moduleName, "Debug_Test");
    EXPECT_EQ(debug.moduleDescription, L"Debug_Test module");

    std::vector<std::string> names;
    // Collects the names in listing order, which has to be the order of registration; the fixed
    // indexes used further down depend on it.
    for (const CommandInfo& command : debug.commands)
        names.push_back(command.name);
    // The options form of Probe is part of Probe's entry, not a command of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"Probe", "HighlightEntity", "Switch", "Counters", "Nothing", "Failing",
                                               "Guarded", "Print"}));

    const CommandInfo& probe = debug.commands[0];
    EXPECT_EQ(probe.description, L"Reports its inputs");
    struct Expected {
        const char* name;
        const char* type;
        bool required;
        const wchar_t* description;
    };
    // Inputs are listed in declaration order, "flag" first, while the argument order checked after
    // the loop starts with "count". A caller needs both to describe a positional call.
    const Expected inputs[] = {{"flag", "bool", true, L"A flag"},
                               {"count", "int", true, L"A count"},
                               {"scale", "double", true, L"A scale"},
                               {"label", "string", false, L"A label"},
                               {"ids", "int[]", false, L"Some ids"}};
    // Both arrays are indexed together in the loop, so a difference in length has to end the test
    // first.
    ASSERT_EQ(probe.inputs.size(), std::size(inputs));
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        SCOPED_TRACE(inputs[i].name);
        EXPECT_EQ(probe.inputs[i].name, inputs[i].name);
        EXPECT_EQ(probe.inputs[i].typeName, inputs[i].type);
        EXPECT_TRUE(probe.inputs[i].isInput);
        EXPECT_EQ(probe.inputs[i].isRequired, inputs[i].required);
        EXPECT_EQ(probe.inputs[i].description, inputs[i].description);
    }
    EXPECT_EQ(probe.argumentOrder, (std::vector<std::string>{"count", "flag", "scale", "label", "ids"}));
    ASSERT_TRUE(probe.hasReturnValue);
    EXPECT_EQ(probe.returnValue.name, "returnValue");
    EXPECT_EQ(probe.returnValue.typeName, "string");
    // Inputs and the return value use the same kind of record, and this flag is what separates
    // them.
    EXPECT_FALSE(probe.returnValue.isInput);
    EXPECT_EQ(probe.returnValue.description, L"What it received");
    ASSERT_TRUE(probe.hasOptionsForm);
    const std::vector<std::pair<std::string, std::wstring>> options = {
        {"flag", L"A flag"}, {"count", L"A count"}, {"scale", L"A scale"}, {"label", L"A label"}, {"ids", L"Some ids"}};
    // The options carry name and description pairs in declaration order, just as the inputs do.
    EXPECT_EQ(probe.optionsProperties, options);

    const CommandInfo& highlight = debug.commands[1];
    // HighlightEntity has no options form, so the flag is false and the list of options is empty.
    EXPECT_FALSE(highlight.hasOptionsForm);
    EXPECT_TRUE(highlight.optionsProperties.empty());
    EXPECT_EQ(highlight.returnValue.typeName, "bool");

    const CommandInfo& nothing = debug.commands[4];
    // Nothing, the fifth entry, has neither inputs nor a return value and is still listed.
    EXPECT_FALSE(nothing.hasReturnValue);
    EXPECT_TRUE(nothing.inputs.empty());
    EXPECT_TRUE(nothing.argumentOrder.empty());
}

} // namespace
