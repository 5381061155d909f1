#include "RuntimeTestSupport.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace FrameworkTest;

bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

std::string Prefix(const std::string& path)
{
    return "cannot load module '" + path + "': ";
}

TEST(LoadModule, ALoadedModuleRunsItsCommands)
{
    const std::string path = TEST_MODULE_PATH_KOVAGOODTESTMODULE;
    CommandRuntime runtime;
    const std::shared_ptr<ZELStrongModule> module = runtime.LoadModule(path);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetNamespace(), "Good");
    EXPECT_TRUE(runtime.HasNamespace("Good"));

    EXPECT_EQ(runtime.Invoke("Good", "Twice", {Num(21)})->AsNumber(), 42.0);
    // A host error thrown inside the library is caught and freed here.
    EXPECT_EQ(FailureOf([&] { runtime.Invoke("Good", "Refuse", {}); }), "refused by the library");

    const std::vector<NamespaceInfo> listing = runtime.List();
    ASSERT_EQ(listing.size(), 1u);
    ASSERT_EQ(listing[0].commands.size(), 2u);
    EXPECT_EQ(listing[0].commands[0].name, "Twice");
    EXPECT_EQ(listing[0].commands[0].inputs.at(0).typeName, "int");
    EXPECT_EQ(listing[0].commands[1].name, "Refuse");
}

TEST(LoadModule, TheLibraryStaysLoadedWhileTheModuleLives)
{
    const std::string path = TEST_MODULE_PATH_KOVAGOODTESTMODULE;
    ASSERT_FALSE(IsLoaded(path));
    std::shared_ptr<ZELStrongModule> module;
    {
        CommandRuntime runtime;
        module = runtime.LoadModule(path);
    }
    ASSERT_TRUE(IsLoaded(path));
    {
        // The module outlived the runtime that loaded it and still works in another.
        CommandRuntime other;
        other.AddModule(module);
        EXPECT_EQ(other.Invoke("Good", "Twice", {Num(-3)})->AsNumber(), -6.0);
    }
    EXPECT_TRUE(IsLoaded(path));
    // Releasing the last share destroys the module (code of the library) and then closes it.
    module.reset();
    EXPECT_FALSE(IsLoaded(path));
}

TEST(LoadModule, TheKeyComesFromTheFileNameWithOrWithoutThePrefix)
{
    const struct {
        const char* path;
        const char* scriptNamespace;
    } cases[] = {
        {TEST_MODULE_PATH_KOVAGOODTESTMODULE, "Good"},     // libKova<Key>.so, with a marker
        {TEST_MODULE_PATH_PLAINTESTMODULE, "Plain"},       // lib<Key>.so, without a marker
        {TEST_MODULE_PATH_KOVAKEPTPREFIXMODULE, "Kept"},   // the key itself begins with Kova
    };
    CommandRuntime runtime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto module = runtime.LoadModule(c.path);
        EXPECT_EQ(module->GetNamespace(), c.scriptNamespace);
        EXPECT_EQ(runtime.Invoke(c.scriptNamespace, "Twice", {Num(2)})->AsNumber(), 4.0);
    }
}

TEST(LoadModule, FailuresNameThePathAndTheCauseAndLeaveNothingLoaded)
{
    const struct {
        const char* name;
        std::string path;
        std::string cause;
    } cases[] = {
        {"no entry", TEST_MODULE_PATH_KOVANOENTRYMODULE,
         "no entry function: looked for _Z26CreateAndInitNoEntryModulev (CreateAndInitNoEntryModule), "
         "_Z30CreateAndInitKovaNoEntryModulev (CreateAndInitKovaNoEntryModule)"},
        {"marker refuses", TEST_MODULE_PATH_KOVAREFUSINGMODULE,
         "TALVEN_QRX2_INTERNAL_RefusingModule returned 0, not 1"},
        {"entry throws", TEST_MODULE_PATH_KOVATHROWINGMODULE,
         "CreateAndInitThrowingModule failed: module setup failed"},
        {"entry throws a host error", TEST_MODULE_PATH_KOVAHOSTERRORMODULE,
         "CreateAndInitHostErrorModule failed: module setup refused"},
        {"entry returns nothing", TEST_MODULE_PATH_KOVAEMPTYMODULE, "CreateAndInitEmptyModule returned no module"},
    };
    CommandRuntime runtime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOf([&] { runtime.LoadModule(c.path); }), Prefix(c.path) + c.cause);
        EXPECT_FALSE(IsLoaded(c.path));
    }
    EXPECT_TRUE(runtime.List().empty());
    EXPECT_FALSE(runtime.HasNamespace("Refusing"));
}

TEST(LoadModule, AMissingFileGivesTheLoadersReason)
{
    const std::string path = std::string(TEST_MODULE_DIRECTORY) + "/libKovaMissingModule.so";
    const std::string text = FailureOf([&] { CommandRuntime().LoadModule(path); });
    EXPECT_EQ(text.rfind(Prefix(path), 0), 0u) << text;
    EXPECT_NE(text.find("No such file"), std::string::npos) << text;
}

TEST(LoadModule, ANamespaceCannotBeLoadedTwice)
{
    const std::string path = TEST_MODULE_PATH_KOVAGOODTESTMODULE;
    {
        CommandRuntime runtime;
        runtime.LoadModule(path);
        EXPECT_EQ(FailureOf([&] { runtime.LoadModule(path); }),
                  Prefix(path) + "namespace 'Good' of module 'TestModule' is already taken");
        EXPECT_EQ(runtime.Invoke("Good", "Twice", {Num(1)})->AsNumber(), 2.0);
        EXPECT_TRUE(IsLoaded(path));
    }
    EXPECT_FALSE(IsLoaded(path));
}

} // namespace
