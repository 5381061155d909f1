// A command of one's own declared with the plug-in kit, one line per property, and run through
// the framework runtime as kova-script runs it.

#include "KovaPluginKit/Declare.h"

#include "ZELCommandsInfra/CommandRuntime.h"
#include "ZELCommandsInfra/WeakValue.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks that a command whose inputs and result are plain members, bound by member pointer, can be
// listed and run by name. CreateScale makes the instances and Init registers them with a module;
// the fixture puts that module into a fresh CommandRuntime for each test. Arguments then travel
// through Invoke or InvokeNamed into the members, RunImpl multiplies them, and the result comes
// back as a WeakValue.
class Scale : public CommandBase {
public:
    Scale()
    {
        Kova::PluginKit::Declare(*this, "Scale", L"Multiplies a length by a factor")
            .Input<&Scale::m_length>("length", L"The length")
            .Input<&Scale::m_factor>("factor", L"The factor", CommandBase::Optional)
            .Returns<&Scale::m_result>(L"The scaled length")
            .Arguments({"length", "factor"});
    }

private:
    void RunImpl() override { m_result = m_length * m_factor; }

    double m_length = 0.0;
    // This initial value doubles as the default of the optional input: with factor left out, a
    // length of 3 gives 3 * 2.0 = 6.0.
    double m_factor = 2.0;
    double m_result = 0.0;
};

std::shared_ptr<CommandBase> CreateScale()
{
    return std::make_shared<Scale>();
}

void Init(ZELStrongModule& module)
{
    // The shared_ptr returned here is a temporary released at the end of the statement, so nothing
    // may count on that instance later; the function pointer is what can make more.
    module.Register(*CreateScale(), &CreateScale);
}

class PluginKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto module = std::make_shared<ZELStrongModule>("KitTest", L"KitTest module", "Kit", &Init, nullptr);
        module->Initialize();
        m_runtime.AddModule(module);
    }

    double Call(const std::vector<std::shared_ptr<WeakValue>>& arguments)
    {
        return m_runtime.Invoke("Kit", "Scale", arguments)->AsNumber();
    }

    CommandRuntime m_runtime;
};

TEST_F(PluginKitTest, ListsTheDeclaredPropertiesInOrder)
{
    const std::vector<NamespaceInfo> namespaces = m_runtime.List();
    ASSERT_EQ(namespaces.size(), 1u);
    ASSERT_EQ(namespaces[0].commands.size(), 1u);
    const CommandInfo& command = namespaces[0].commands[0];
    EXPECT_EQ(command.name, "Scale");
    ASSERT_EQ(command.inputs.size(), 2u);
    EXPECT_EQ(command.inputs[0].name, "length");
    EXPECT_TRUE(command.inputs[0].isRequired);
    EXPECT_EQ(command.inputs[1].name, "factor");
    EXPECT_FALSE(command.inputs[1].isRequired);
    // Both are double members, so their type names must match, whatever the exact text is.
    EXPECT_EQ(command.inputs[1].typeName, command.inputs[0].typeName);
    EXPECT_EQ(command.argumentOrder, (std::vector<std::string>{"length", "factor"}));
    ASSERT_TRUE(command.hasReturnValue);
    EXPECT_EQ(command.returnValue.typeName, command.inputs[0].typeName);
    EXPECT_EQ(command.returnValue.description, L"The scaled length");
}

TEST_F(PluginKitTest, SetsTheMembersFromPositionalAndNamedArguments)
{
    EXPECT_DOUBLE_EQ(Call({WeakValue::FromNumber(3), WeakValue::FromNumber(0.5)}), 1.5);
    // Each call gets a fresh command: a factor left out is the member's own initial value.
    EXPECT_DOUBLE_EQ(Call({WeakValue::FromNumber(3)}), 6.0);
    const auto named = m_runtime.InvokeNamed(
        "Kit", "Scale", {{"factor", WeakValue::FromNumber(4)}, {"length", WeakValue::FromNumber(2.5)}});
    EXPECT_DOUBLE_EQ(named->AsNumber(), 10.0);
}

TEST_F(PluginKitTest, RefusesAValueOfAnotherTypeNamingTheProperty)
{
    try {
        // The first argument is a valid number, so the error has to single out the second one,
        // factor.
        Call({WeakValue::FromNumber(1), WeakValue::FromString(L"twice")});
        FAIL() << "a string was taken for a double";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Kit.Scale: argument 'factor' expects a double, got a string");
    }
}

} // namespace
