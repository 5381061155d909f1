#include "common/AtomicFile.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        DIR* folder = opendir(m_folder.c_str());
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(folder);
        return names;
    }

    const KovaTest::ScratchFolder m_scratch{"kova-atomic"};
    const std::string m_folder = m_scratch.Root();
};

TEST_F(AtomicFileTest, CreatesAndReplacesWholeFilesKeepingPermissions)
{
    const std::string target = Path("report.xml");
    std::string error;
    ASSERT_TRUE(Kova::WriteFileAtomically(target, "first", &error)) << error;
    EXPECT_EQ(Read(target), "first");

    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(Kova::WriteFileAtomically(target, std::string(100000, 'x'), &error)) << error;
    EXPECT_EQ(Read(target), std::string(100000, 'x'));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), std::set<std::string>{"report.xml"}) << "no temporary file is left";
}

TEST_F(AtomicFileTest, ReplacesASymlinkInsteadOfFollowingIt)
{
    const std::string victim = Path("victim.txt");
    const std::string link = Path("link.xml");
    Write(victim, "keep me");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);

    ASSERT_TRUE(Kova::WriteFileAtomically(link, "new report"));
    EXPECT_EQ(Read(victim), "keep me");
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Read(link), "new report");
}

TEST_F(AtomicFileTest, WritesADeviceDirectlyWithoutRenamingOverIt)
{
    const KovaTest::DeviceNode null = KovaTest::MakeNullDevice(m_folder);
    if (!null.Made())
        GTEST_SKIP() << null.unavailable;
    const KovaTest::DeviceNode full = KovaTest::MakeFullDevice(m_folder);
    if (!full.Made())
        GTEST_SKIP() << full.unavailable;

    std::string error;
    ASSERT_TRUE(Kova::WriteFileAtomically(null.path, "ignored", &error)) << error;
    EXPECT_TRUE(null.IsIntact());

    EXPECT_FALSE(Kova::WriteFileAtomically(full.path, "x", &error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_TRUE(full.IsIntact());
    EXPECT_EQ(Entries(), (std::set<std::string>{"full", "null"})) << "no temporary file is left";
}

TEST_F(AtomicFileTest, RefusesFoldersAndMissingFolders)
{
    std::string error;
    EXPECT_FALSE(Kova::WriteFileAtomically(m_folder, "x", &error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_FALSE(Kova::WriteFileAtomically(Path("missing/report.xml"), "x", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(Kova::WriteFileAtomically("", "x", &error));
    EXPECT_TRUE(Entries().empty());
}

// A full disk, simulated with a file size limit in a child process: the old file stays whole and
// the partial temporary file is removed.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    const std::string target = Path("baseline.xml");
    const std::string old(6009, 'o');
    Write(target, old);

    const int status = KovaTest::ExitStatusUnderFileSizeLimit(8192, [&] {
        std::string error;
        const bool saved = Kova::WriteFileAtomically(target, std::string(20000, 'n'), &error);
        return !saved && error == "File too large" ? 0 : 1;
    });
    ASSERT_NE(status, -1) << "the saver was killed";
    EXPECT_EQ(status, 0) << "the save must fail with EFBIG";
    EXPECT_EQ(Read(target), old);
    EXPECT_EQ(Entries(), std::set<std::string>{"baseline.xml"});
}

std::string g_targetSeenByHook;
std::string g_contentSeenByHook;

TEST_F(AtomicFileTest, TheTargetStaysWholeWhileTheTemporaryFileIsWritten)
{
    const std::string target = Path("shared.xml");
    Write(target, "old and whole");
    g_targetSeenByHook = target;
    Kova::SetAtomicWriteHookForTesting([](const std::string& temporary) {
        g_contentSeenByHook = Read(g_targetSeenByHook);
        EXPECT_NE(temporary, g_targetSeenByHook);
        EXPECT_EQ(temporary.rfind(g_targetSeenByHook.substr(0, g_targetSeenByHook.rfind('/') + 1), 0), 0u)
            << "the temporary file is made in the target's folder";
    });
    const bool saved = Kova::WriteFileAtomically(target, "new");
    Kova::SetAtomicWriteHookForTesting(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(g_contentSeenByHook, "old and whole");
    EXPECT_EQ(Read(target), "new");
}

TEST_F(AtomicFileTest, AnAbandonedWriterRemovesItsTemporaryFile)
{
    {
        Kova::AtomicFileWriter writer(Path("never.xml"));
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write("partial", 7));
    }
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(Kova::CanWriteFile(Path("probe.xml")));
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(Kova::CanWriteFile(Path("missing/probe.xml")));
}

// Run as an unprivileged user (root ignores folder permissions), in a child process.
TEST_F(AtomicFileTest, AFolderThatRefusesNewFilesGetsAnInPlaceWrite)
{
    const std::string target = Path("kept.xml");
    Write(target, "old");
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(m_folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(target.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(m_folder.c_str(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(3);
        const bool saved = Kova::WriteFileAtomically(target, "new");
        const bool created = Kova::WriteFileAtomically(Path("new.xml"), "x");
        _exit(saved && !created ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(m_folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), std::set<std::string>{"kept.xml"});
}

}  // namespace
