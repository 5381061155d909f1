/*
 * Loads real shared libraries through CommandRuntime and checks the whole life of a module:
 * finding its entry function from the file name, running its commands, and unloading the library
 * with the last share of the module. Failures must name the path and the cause and leave nothing
 * loaded, which a probe of the dynamic loader confirms. A separate fixture makes damaged copies of
 * the real plug-in to check the refusals that come before loading.
 */
#include "RuntimeTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace FrameworkTest;

// Asks the loader without changing anything: RTLD_NOLOAD gives a handle only if the library is
// already in the process. That handle counts as a reference, so it must be closed again, or the
// probe itself would keep the library loaded.
bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// The opening shared by the load failures; tests append or search for the cause after it.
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
    // The later checks mean something only if nothing loaded the library before, so the test stops
    // if an earlier one left it behind.
    ASSERT_FALSE(IsLoaded(path));
    // Declared outside the block so that the module outlives the runtime that loads it.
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
    // The local pointer was the last share, as both runtimes are gone, so the library must now be
    // unloaded.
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
    // One runtime holds all three modules at once, which works because their namespaces differ.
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
    // The first row shows the order of the search: the key without "Kova" first, then with it. The
    // number in the mangled name is the length of the function's name: 26 for
    // CreateAndInitNoEntryModule and 30 with the four letters more.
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
        // Every failure after the library was opened has to close it again, whether the marker,
        // the entry function or its result was at fault.
        EXPECT_FALSE(IsLoaded(c.path));
    }
    // A failed load must not leave a namespace behind either; the runtime is shared by all rows,
    // so leftovers of any of them would show here.
    EXPECT_TRUE(runtime.List().empty());
    EXPECT_FALSE(runtime.HasNamespace("Refusing"));
}

TEST(LoadModule, AMissingFileGivesTheLoadersReason)
{
    const std::string path = std::string(TEST_MODULE_DIRECTORY) + "/libKovaMissingModule.so";
    const std::string text = FailureOf([&] { CommandRuntime().LoadModule(path); });
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind(Prefix(path), 0), 0u) << text;
    // The rest of the text comes from the system's loader, so only the telling part of it is
    // looked for.
    EXPECT_NE(text.find("No such file"), std::string::npos) << text;
}

TEST(LoadModule, ANamespaceCannotBeLoadedTwice)
{
    const std::string path = TEST_MODULE_PATH_KOVAGOODTESTMODULE;
    {
        CommandRuntime runtime;
        runtime.LoadModule(path);
        // The second load fails on the namespace, and giving up its share must not unload the
        // library under the first module, which the next two checks confirm.
        EXPECT_EQ(FailureOf([&] { runtime.LoadModule(path); }),
                  Prefix(path) + "namespace 'Good' of module 'TestModule' is already taken");
        EXPECT_EQ(runtime.Invoke("Good", "Twice", {Num(1)})->AsNumber(), 2.0);
        EXPECT_TRUE(IsLoaded(path));
    }
    // The runtime held the only share, so leaving the block unloads the library.
    EXPECT_FALSE(IsLoaded(path));
}

// Files that are no module for this process, refused with the reason before the loader maps them.
class UnloadableFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(KOVA_PLUGIN_PATH, std::ios::binary);
        m_plugin.assign(std::istreambuf_iterator<char>(in), {});
        // Catches a plug-in that could not be read, since a failed stream would leave the bytes
        // empty and the tests would cut and patch nothing.
        ASSERT_GT(m_plugin.size(), 4096u);
    }
    // The temporary stream closes the file at the end of its statement, so the bytes are on disk
    // before the path is used.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Where the plug-in's loaded segments end, from its program headers: past it is only what the
    // loader never maps (debugging information, the section table).
    std::size_t LoadedEnd() const
    {
        Elf64_Ehdr header;
        std::memcpy(&header, m_plugin.data(), sizeof header);
        std::size_t end = 0;
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr segment;
            // Copied out instead of read through a cast pointer, because bytes in a string have no
            // guaranteed alignment for the structure.
            std::memcpy(&segment, m_plugin.data() + header.e_phoff + i * sizeof segment, sizeof segment);
            if (segment.p_type == PT_LOAD)
                end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
        }
        // The largest end among the loadable segments, so their order in the table does not
        // matter.
        return end;
    }
    // The real plug-in with one byte of its ELF header changed.
    std::string Patched(const std::string& name, std::size_t offset, unsigned char value) const
    {
        std::string bytes = m_plugin;
        // Changes the copy only, so every case starts from the intact plug-in.
        bytes[offset] = static_cast<char>(value);
        return Write(name, bytes);
    }

    // Must stay above m_folder: members are initialized in the order of declaration, and the
    // folder's path is read from this one.
    const KovaTest::ScratchFolder m_scratch{"kova-modules"};
    const std::string m_folder = m_scratch.Root();
    std::string m_plugin;
};

TEST_F(UnloadableFileTest, EachIsRefusedWithItsReason)
{
    // Halves the loaded part rather than the whole file. With much debugging information, half of
    // the file could still hold every segment, and the cut would remove nothing the loader needs.
    const std::size_t cut = LoadedEnd() / 2;
    ASSERT_GT(cut, 4096u);
    // The lengths aim at different checks: 40 bytes are less than the 64 of an ELF64 header, while
    // 100 hold the header but end inside the program headers. Offsets 16 and 18 are the low bytes
    // of the file type and the machine in a little-endian header, so 0xB7 is reported as 183.
    const struct {
        const char* name;
        std::string path;
        std::string cause;  // the start of it
    } cases[] = {
        {"half a copy of the plug-in", Write("libKovaHalf.so", m_plugin.substr(0, cut)),
         "truncated: a loadable segment ends at byte "},
        {"cut inside the program headers", Write("libKovaCut.so", m_plugin.substr(0, 100)),
         "truncated: its program headers end at byte "},
        {"cut inside the ELF header", Write("libKovaStub.so", m_plugin.substr(0, 40)),
         "truncated: 40 bytes, too short for an ELF header"},
        {"a text file", Write("libKovaText.so", "this is not a library\n"), "not an ELF file"},
        {"an empty file", Write("libKovaEmpty.so", ""), "not an ELF file"},
        {"a directory", m_folder, "not a regular file (a directory)"},
        {"a device", "/dev/zero", "not a regular file (a character device)"},
        {"another class", Patched("libKovaClass.so", EI_CLASS, ELFCLASS32), "an ELF file of another class (32-bit)"},
        {"another byte order", Patched("libKovaOrder.so", EI_DATA, ELFDATA2MSB), "an ELF file of another byte order"},
        {"a relocatable object", Patched("libKovaObject.so", 16, ET_REL), "not an ELF shared object (ELF type 1)"},
        {"another architecture", Patched("libKovaMachine.so", 18, 0xB7),
         "built for another architecture (ELF machine 183, this one is "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = FailureOf([&] { CommandRuntime().LoadModule(c.path); });
        // Only the start is compared, because several causes go on with numbers that depend on how
        // the plug-in was built.
        EXPECT_EQ(text.rfind(Prefix(c.path) + c.cause, 0), 0u) << text;
    }
    // The half copy names the file's real size.
    const std::string half = m_folder + "/libKovaHalf.so";
    EXPECT_NE(FailureOf([&] { CommandRuntime().LoadModule(half); }).find(", the file has " + std::to_string(cut) + " bytes"),
              std::string::npos);
    // The whole copy still loads.
    CommandRuntime runtime;
    // Shows that writing a copy does no harm by itself, so the refusals above come from the cuts
    // and changed bytes.
    EXPECT_EQ(runtime.LoadModule(Write("libKovaDebugScriptStrongCommands.so", m_plugin))->GetNamespace(), "Debug");
}

} // namespace
