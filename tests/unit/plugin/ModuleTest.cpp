/*
 * Checks the module that the entry function builds, then the loop that fills a module from a table
 * of factory pairs. The entry tests compare the registrations with a fixed ordered list and call
 * each factory. The loop tests use a small table whose factories count their calls, which shows
 * how many instances registration itself creates.
 */
#include "TestCommands.h"

#include "module/Entry.h"
#include "module/Factories.h"
#include "module/Registration.h"

#include "ZELCommandsInfra/CommandOptionsConstructor.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace KovaTest;
using namespace Kova::DebugScriptCommands;

namespace {

// One expected registration. A command with an options form takes two rows under the same name,
// told apart by the flag.
struct Expected {
    const char* name;
    bool optionsForm;
};

// The module's registrations, in order: each command, and the options form of the one command
// with an optional input right after it.
const Expected kRegistrations[] = {
    {"CheckCameraPosition", false},
    {"SetRendererReportMode", false},
    {"ClearRenderReport", false},
    {"CompareSceneGraphReport", false},
    {"GetSceneGraphReport", false},
    {"GetSceneGraphReport", true},
    {"GetRendererReport", false},
    {"CheckRendererReport", false},
    {"HighlightEntity", false},
    {"testRenderPerformance", false},
    {"SetEnableTreeView", false},
    {"GetRenderTimeReport", false},
    {"SetRenderTimeReport", false},
};

TEST(ModuleTest, EntryBuildsTheNamedModuleWithEveryRegistrationInOrder)
{
    const std::shared_ptr<ZELStrongModule> module = CreateAndInitDebugScriptStrongCommands();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetName(), "Debug_ScriptStrongCommands");
    EXPECT_EQ(module->GetDescription(), L"Debug_ScriptStrongCommands module");
    EXPECT_EQ(module->GetNamespace(), "Debug");
    EXPECT_EQ(module->GetText(), L"");

    const auto& registrations = module->GetRegistrations();
    // The loop reads both lists with one index, so a differing length must end the test.
    ASSERT_EQ(registrations.size(), std::size(kRegistrations));
    for (std::size_t i = 0; i < registrations.size(); ++i) {
        EXPECT_EQ(registrations[i].commandName, kRegistrations[i].name) << "registration " << i + 1;
        EXPECT_EQ(registrations[i].isOptionsConstructor, kRegistrations[i].optionsForm) << "registration " << i + 1;
        // Each factory makes a fresh command of the registered name and kind.
        const std::shared_ptr<CommandBase> made = registrations[i].factory();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetName(), kRegistrations[i].name);
        EXPECT_EQ(made->IsAConstructor(), kRegistrations[i].optionsForm);
    }
}

TEST(ModuleTest, EachCallBuildsAnIndependentModule)
{
    const auto first = CreateAndInitDebugScriptStrongCommands();
    const auto second = CreateAndInitDebugScriptStrongCommands();
    EXPECT_NE(first, second);
    // A count of 1 shows that the entry function keeps no reference of its own, such as a cached
    // module.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(first->GetRegistrations().size(), second->GetRegistrations().size());
}

TEST(ModuleTest, MarkerAnswersOne)
{
    EXPECT_EQ(TALVEN_QRX2_INTERNAL_DebugScriptStrongCommands(), 1);
    EXPECT_EQ(TALVEN_QRX2_INTERNAL_DebugScriptStrongCommands(), 1);
}

// A third command with its own name, so that the table can have a row after the one that registers
// twice.
class LastCommand : public DebugCommandBase {
public:
    LastCommand() { Declare(*this, "Last", L"registered last").Arguments({}); }

private:
    void RunImpl() override {}
};

// Counting factories for the registration loop.
int plainMade = 0;
// Shared by the factories below and never reset by them, so a test has to zero the counters before
// it counts.
int lastMade = 0;
int optionalMade = 0;
int optionalOptionsMade = 0;
std::shared_ptr<CommandBase> MakePlain()
{
    ++plainMade;
    return std::make_shared<OtherCommand>();
}
std::shared_ptr<CommandBase> MakeLast()
{
    ++lastMade;
    return std::make_shared<LastCommand>();
}
std::shared_ptr<CommandBase> MakeOptional()
{
    ++optionalMade;
    return std::make_shared<AllTypesCommand>();
}
// Has its own counter, so a call to the options factory can be told from a call to the plain one.
std::shared_ptr<CommandBase> MakeOptionalOptions()
{
    ++optionalOptionsMade;
    return CreateCommandOptions<AllTypesCommand>();
}

TEST(RegistrationLoopTest, OptionsFormFollowsItsCommandAndCostsOneMoreInstance)
{
    // Each row holds the command's factory and then its options factory. The rows without optional
    // inputs repeat the plain factory, so calling the second one by mistake would raise the same
    // counter to 2.
    const CommandRow rows[] = {{&MakePlain, &MakePlain}, {&MakeOptional, &MakeOptionalOptions}, {&MakeLast, &MakeLast}};
    ZELStrongModule module("Test", L"Test module", "Test", nullptr, nullptr);
    plainMade = lastMade = optionalMade = optionalOptionsMade = 0;

    RegisterCommands(module, rows, std::size(rows));

    EXPECT_EQ(plainMade, 1); // once for a command without optional inputs
    EXPECT_EQ(lastMade, 1);
    EXPECT_EQ(optionalMade, 2); // the prototype and the options form's instance
    // Registration only stores the options factory; it is not called until someone asks for that
    // form.
    EXPECT_EQ(optionalOptionsMade, 0);
    const auto& registrations = module.GetRegistrations();
    // Three rows give four registrations, because the middle one adds its options form directly
    // after itself and moves the last command to index 3.
    ASSERT_EQ(registrations.size(), 4u);
    EXPECT_EQ(registrations[0].commandName, "Other");
    EXPECT_EQ(registrations[1].commandName, "AllTypes");
    EXPECT_FALSE(registrations[1].isOptionsConstructor);
    EXPECT_EQ(registrations[2].commandName, "AllTypes");
    EXPECT_TRUE(registrations[2].isOptionsConstructor);
    EXPECT_EQ(registrations[2].factory, &MakeOptionalOptions);
    EXPECT_EQ(registrations[3].commandName, "Last");
}

TEST(RegistrationLoopTest, OptionsFactoryWrapsANewCommand)
{
    const auto made = CreateCommandOptions<AllTypesCommand>();
    // The factory returns the base type, so the cast proves that the object is the options wrapper
    // and not the command itself.
    auto* options = dynamic_cast<CommandOptionsConstructor*>(made.get());
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->IsAConstructor());
    ASSERT_TRUE(options->GetCommand());
    // A count of 1 means that the wrapper is the sole owner of the command it holds.
    EXPECT_EQ(options->GetCommand().use_count(), 1);
    EXPECT_EQ(options->GetCommand()->GetName(), "AllTypes");
}

} // namespace
