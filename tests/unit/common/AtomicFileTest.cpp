/*
 * Saves real files in a scratch folder and checks that the target ends up with the whole new text
 * or stays as it was, with no temporary file left beside it. The fixture makes a folder per test
 * and supplies the reading, writing and listing that the checks rest on. Cases that need a size
 * limit, a lesser user or a private mount run the save in a forked child, which answers by exit
 * status because gtest failures recorded there do not reach the parent. Cases that must act in the
 * middle of a save install hooks, which are process-wide state and have to be taken back before
 * the next test.
 */
#include "common/AtomicFile.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // Answers an empty string for a file that cannot be opened too, so a check against non-empty
    // text also proves that the file is there.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The braces make a default istreambuf_iterator, which is the end-of-stream mark.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& text)
    {
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Hidden names are included, so a leftover temporary file shows up whatever it is called.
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

    // Must stay declared before m_folder, which is initialised from it; members are built in order
    // of declaration.
    const KovaTest::ScratchFolder m_scratch{"kova-atomic"};
    const std::string m_folder = m_scratch.Root();
};

TEST_F(AtomicFileTest, CreatesAndReplacesWholeFilesKeepingPermissions)
{
    const std::string target = Path("report.xml");
    std::string error;
    ASSERT_TRUE(Kova::WriteFileAtomically(target, "first", &error)) << error;
    EXPECT_EQ(Read(target), "first");

    // A mode set by hand, so that the second save has an existing file's permissions to carry over
    // to its replacement.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(Kova::WriteFileAtomically(target, std::string(100000, 'x'), &error)) << error;
    EXPECT_EQ(Read(target), std::string(100000, 'x'));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the set-id and sticky bits, so one of those
    // appearing would fail the check too.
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
    // stat would follow a link that was still there and report the regular file behind it; lstat
    // looks at the name itself.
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

    // The full device refuses the write with ENOSPC, whose message has to reach the caller
    // unchanged.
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
    // Covers the three refusals together: neither a temporary file nor the folder "missing" was
    // made on the way.
    EXPECT_TRUE(Entries().empty());
}

// A full disk, simulated with a file size limit in a child process: the old file stays whole and
// the partial temporary file is removed.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    const std::string target = Path("baseline.xml");
    const std::string old(6009, 'o');
    Write(target, old);

    // The limit lies between the two sizes: the old 6009 bytes fit under 8192, while the new 20000
    // cross it partway through the write.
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

// The hook lambda captures nothing, so the target's path goes in and the content it saw comes out
// through these globals.
std::string g_targetSeenByHook;
std::string g_contentSeenByHook;

TEST_F(AtomicFileTest, TheTargetStaysWholeWhileTheTemporaryFileIsWritten)
{
    const std::string target = Path("shared.xml");
    Write(target, "old and whole");
    g_targetSeenByHook = target;
    Kova::SetAtomicWriteHookForTesting([](const std::string& temporary) {
        // Reads the target at the moment the hook is called; if it were not called, the string
        // would stay empty and the comparison below would fail.
        g_contentSeenByHook = Read(g_targetSeenByHook);
        EXPECT_NE(temporary, g_targetSeenByHook);
        // A starts-with test: for /tmp/a/shared.xml the prefix is /tmp/a/, and rfind from position
        // 0 can match only at the start. The folder matters because a rename replaces a file in
        // one step only within one file system.
        EXPECT_EQ(temporary.rfind(g_targetSeenByHook.substr(0, g_targetSeenByHook.rfind('/') + 1), 0), 0u)
            << "the temporary file is made in the target's folder";
    });
    const bool saved = Kova::WriteFileAtomically(target, "new");
    // Taken back before the assertion, which would leave the test on failure with the hook still
    // set.
    Kova::SetAtomicWriteHookForTesting(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(g_contentSeenByHook, "old and whole");
    EXPECT_EQ(Read(target), "new");
}

TEST_F(AtomicFileTest, AnAbandonedWriterRemovesItsTemporaryFile)
{
    {
        // The writer leaves this scope with only Open and Write called, so its destructor has to
        // do the cleaning up.
        Kova::AtomicFileWriter writer(Path("never.xml"));
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write("partial", 7));
    }
    EXPECT_TRUE(Entries().empty());
    // The probe answers whether a file could be written there, and must not leave one behind.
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
    // Root hands over both, so that the child may write the file as its owner once it has dropped
    // to this user. When not run as root, the current user owns them already.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(m_folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(target.c_str(), nobody, nobody), 0);
    }
    // Without write permission on the folder no name can be added or renamed in it, but the file's
    // own permissions still allow writing its content.
    ASSERT_EQ(chmod(m_folder.c_str(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child has to leave through _exit: returning would run the fixture's destructor in the
    // copy and remove the folder the parent still uses.
    if (child == 0) {
        // The group goes first, since setgid needs the privilege that setuid gives up.
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(3);
        const bool saved = Kova::WriteFileAtomically(target, "new");
        // There is no existing file to write in place here, so this save has to fail.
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

namespace {

// The hooks a test sets are reset however it ends.
struct HooksForTest {
    explicit HooksForTest(const Kova::AtomicWriteTestHooks& hooks) { Kova::SetAtomicWriteHooksForTesting(hooks); }
    // Sets an empty group of hooks rather than the earlier one, so these guards do not nest.
    ~HooksForTest() { Kova::SetAtomicWriteHooksForTesting({}); }
};

int g_closes = 0;

TEST_F(AtomicFileTest, AFailedCloseKeepsTheOldFileAndRemovesTheTemporary)
{
    const std::string target = Path("report.xml");
    Write(target, "old and whole");
    Kova::AtomicWriteTestHooks hooks;
    // Really closes the descriptor, so that none leaks, and then reports failure. errno is set
    // last because close may change it.
    hooks.close = [](int descriptor) {
        ++g_closes;
        close(descriptor);
        errno = EIO;
        return -1;
    };
    std::string error;
    bool saved = false;
    {
        // The guard's scope ends before the checks, so they run without the hooks.
        const HooksForTest set(hooks);
        saved = Kova::WriteFileAtomically(target, "new", &error);
    }
    EXPECT_FALSE(saved);
    // One call only: on Linux a descriptor is released even when close fails, and a second close
    // could hit another file that got the same number.
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(error, "Input/output error");
    EXPECT_EQ(Read(target), "old and whole") << "nothing may take the target's place before a successful close";
    EXPECT_EQ(Entries(), std::set<std::string>{"report.xml"}) << "the temporary file is removed";
}

std::string g_taken;

TEST_F(AtomicFileTest, ATemporaryNameTakenFirstIsLeftAloneAndAnotherIsUsed)
{
    const std::string target = Path("report.xml");
    Write(target, "old");
    // An empty string means that no name has been taken yet, which arms the hook for its first
    // call.
    g_taken.clear();
    Kova::AtomicWriteTestHooks hooks;
    hooks.beforeCreating = [](const std::string& temporary) {
        // Only the first name is taken; the next one stays free, so the save can succeed on a
        // later attempt.
        if (!g_taken.empty())
            return;
        // Someone else's file under the name the writer is about to use.
        g_taken = temporary;
        Write(temporary, "not the writer's");
    };
    std::string error;
    bool saved = false;
    {
        const HooksForTest set(hooks);
        saved = Kova::WriteFileAtomically(target, "new", &error);
    }
    ASSERT_TRUE(saved) << error;
    ASSERT_FALSE(g_taken.empty());
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Read(g_taken), "not the writer's") << "a file already there is never opened, written or renamed";
    // The target and the planted file; a third entry would be a temporary file of the writer's
    // own.
    EXPECT_EQ(Entries().size(), 2u);
    unlink(g_taken.c_str());
}

// Runs `body` in a child process as the unprivileged user `nobody` (root only), after `setUp`
// has run as root; answers the child's exit status, -1 when it did not exit.
int AsNobody(const std::function<int()>& setUp, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // A failed set-up shares the exit status with the body, so their codes must differ: 80 to
        // 83 for the set-up below, 90 for the change of user, 1 to 4 for the body.
        const int prepared = setUp();
        if (prepared != 0)
            _exit(prepared);
        // Supplementary groups and the group are dropped while still root; after setuid neither
        // call would be permitted.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(90);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A full disk for real: a small tmpfs over the scratch folder, in a mount namespace of the
// child's own, so that nothing of it is seen outside the child. The folder refuses new files to
// the user; the old file is theirs to write.
TEST_F(AtomicFileTest, AnInPlaceRewriteOnAFullDiskKeepsTheOldFileWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a tmpfs mount in a private mount namespace, and another user";
    const std::string target = Path("baseline.png");
    const std::string old(8192, 'o');
    const std::string message = Path("message");
    const int status = AsNobody(
        [&] {
            if (unshare(CLONE_NEWNS) != 0)
                return 80;
            // Mounts copied into the new namespace can still be shared with the old one; making
            // them private keeps the tmpfs from spreading back.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return 81;
            // The tmpfs root belongs to root with mode 0755, so the other user can reach files in
            // it but not create any.
            if (mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
                return 82;
            // Written after the mount, which would hide a file put in the folder earlier.
            Write(target, old);
            if (chown(target.c_str(), 65534, 65534) != 0)
                return 83;
            // Fill what is left of the disk.
            const int filler = open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(4096, 'f');
            // Goes on until a write stores nothing, which is ENOSPC here. The filler stays, owned
            // by root, so the space remains taken during the body.
            while (write(filler, block.data(), block.size()) > 0) {
            }
            close(filler);
            return 0;
        },
        [&] {
            std::string error;
            // With 4096-byte pages the old file holds two and 20000 bytes need five, so three more
            // would have to come from a full disk.
            if (Kova::WriteFileAtomically(target, std::string(20000, 'n'), &error))
                return 1;
            // Refused at the reservation, before any byte of the old file was written over.
            if (error.rfind("No space left on device", 0) != 0 || error.find("could not be reserved") == std::string::npos)
                return 2;
            // Has to be checked in the child, since the parent does not see this mount.
            if (Read(target) != old)
                return 3;
            // The same size fits in the space the old file holds.
            if (!Kova::WriteFileAtomically(target, std::string(8192, 's'), &error) ||
                Read(target) != std::string(8192, 's'))
                return 4;
            return 0;
        });
    ASSERT_NE(status, -1) << "the child did not exit";
    EXPECT_EQ(status, 0) << "1: saved on a full disk; 2: not refused with ENOSPC at the reservation; 3: the old file changed; 4: a rewrite of "
                            "the same size failed; 80-90: the set-up failed";
}

// The in-place rewrite under a file size limit (as EFBIG comes): refused before the old file
// is touched.
TEST_F(AtomicFileTest, AnInPlaceRewriteBeyondTheFileSizeLimitKeepsTheOldFileWhole)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the folder must refuse new files to another user";
    const std::string target = Path("baseline.json");
    const std::string old(6000, 'o');
    Write(target, old);
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    // mkdtemp makes the folder with mode 0700, which would keep the other user from reaching the
    // file at all; 0755 lets them in but still refuses new files.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    std::string error;
    // Nothing is left to prepare as root in the child, as the parent has already set the owner and
    // the modes.
    const int status = AsNobody([] { return 0; },
                                [&] {
                                    // The default action of SIGXFSZ ends the process; ignored, it
                                    // lets the call fail with EFBIG instead.
                                    signal(SIGXFSZ, SIG_IGN);
                                    const rlimit limit{8192, 8192};
                                    setrlimit(RLIMIT_FSIZE, &limit);
                                    std::string cause;
                                    if (Kova::WriteFileAtomically(target, std::string(20000, 'n'), &cause))
                                        return 1;
                                    // The error has to begin with the system's message and also
                                    // name the reservation, which tells this refusal from a write
                                    // that failed partway.
                                    return cause.rfind("File too large", 0) == 0 &&
                                                   cause.find("could not be reserved") != std::string::npos
                                               ? 0
                                               : 2;
                                });
    ASSERT_NE(status, -1);
    EXPECT_EQ(status, 0) << "1: saved beyond the limit; 2: not refused with EFBIG at the reservation";
    // No private mount is involved here, so the parent can look at the file itself.
    EXPECT_EQ(Read(target), old);
    EXPECT_EQ(Entries(), std::set<std::string>{"baseline.json"});
}

}  // namespace
