// Files a script names, through kova-script as a user runs it: strings reach the file system
// unchanged, nothing is printed behind the script's back, a broken plug-in is refused with its
// reason, and saves of the same file from many processes at once are never read torn.

#include "KovaScriptProcess.h"
#include "tests/support/DeviceNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <dirent.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

QString Absolute(const ScratchDir& scratch)
{
    return QDir(scratch.Path(".")).absolutePath() + "/";
}

std::vector<std::string> RawNames(const QString& folder)
{
    std::vector<std::string> names;
    DIR* listing = opendir(QFile::encodeName(folder).constData());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

KovaRun RunScript(const ScratchDir& scratch, const QString& script, const QStringList& options = {})
{
    const QString path = scratch.Write("case.js", script.toUtf8());
    return RunKova(QStringList(options) << "--size" << "32x24" << path);
}

TEST(FileSafety, ALoneSurrogateInAPathPassesUnchanged)
{
    ScratchDir scratch;
    const QString dir = Absolute(scratch);
    const KovaRun run = RunScript(scratch, "var path = '" + dir + "a\\ud800b.xml';\n"
                                           "var answer = Debug.GetSceneGraphReport(path);\n"
                                           "print(answer === 'Saved report to ' + path);\n"
                                           "print(answer.charCodeAt(answer.length - 6).toString(16));\n"
                                           "print(Debug.CompareSceneGraphReport(path, path));\n"
                                           "Viewer.Display();\n"
                                           "Viewer.SaveImage('" + dir + "c\\udc00.png');\n");
    EXPECT_EQ(run.out, "true\nd800\ntrue\n1 passed, 0 failed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> expected = {"a\xED\xA0\x80" "b.xml", "case.js", "c\xED\xB0\x80.png"};
    EXPECT_EQ(RawNames(dir), expected);
}

TEST(FileSafety, ReportCommandsPrintNothingOfTheirOwnForOddPaths)
{
    ScratchDir scratch;
    const QString dir = Absolute(scratch);
    const QString good = dir + "good.xml";
    // The script saves to and compares with a null device of the test's own, not /dev/null.
    const KovaTest::DeviceNode null = KovaTest::MakeNullDevice(QFile::encodeName(dir.chopped(1)).toStdString());
    if (!null.Made())
        GTEST_SKIP() << null.unavailable;
    const QString device = QFile::decodeName(null.path.c_str());
    const KovaRun run = RunScript(
        scratch, "function attempt(what) { try { print(what()); } catch (e) { print('error: ' + e.message); } }\n"
                 "Debug.GetSceneGraphReport('" + good + "');\n"
                 "attempt(function () { return Debug.GetSceneGraphReport('').length > 2; });\n"
                 "attempt(function () { return Debug.GetSceneGraphReport('" + device + "'); });\n"
                 "attempt(function () { return Debug.GetSceneGraphReport('" + dir + "'); });\n"
                 "attempt(function () { return Debug.CompareSceneGraphReport('', '" + good + "'); });\n"
                 "attempt(function () { return Debug.CompareSceneGraphReport('" + good + "', '" + device + "'); });\n"
                 "attempt(function () { return Debug.CompareSceneGraphReport('" + dir + "', '" + good + "'); });\n");
    EXPECT_TRUE(null.IsIntact());
    EXPECT_EQ(run.out, "true\n"
                       "Saved report to " + device.toStdString() + "\n"
                       "error: Could not save report\n"
                       "error: could not restore report\n"
                       "error: could not restore report\n"
                       "error: could not restore report\n"
                       "1 passed, 0 failed\n");
    EXPECT_EQ(run.err, "");
}

// Viewer.SaveImage goes through the same writer: a symlink at the path is replaced, and a full
// disk (a file size limit, with SIGXFSZ ignored) leaves the old image whole.
TEST(FileSafety, ImagesAreSavedWholeOrNotAtAll)
{
    ScratchDir scratch;
    const QString dir = Absolute(scratch);
    scratch.Write("victim.txt", "someone else's file\n");
    ASSERT_EQ(symlink("victim.txt", QFile::encodeName(dir + "frame.png").constData()), 0);
    const QString script = scratch.Write("draw.js", "Viewer.Display(); Viewer.SaveImage('" + dir.toUtf8() +
                                                        "frame.png');\n");
    const KovaRun saved = RunKova({"--size", "64x48", script});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(scratch.Read("victim.txt"), "someone else's file\n");
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(dir + "frame.png").constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    const std::string old = scratch.Read("frame.png");
    ASSERT_EQ(old.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0);

    // A larger frame does not fit under the limit; the save fails and the old image stays.
    const QString larger = scratch.Write("larger.js", "Viewer.Display(); Viewer.SaveImage('" + dir.toUtf8() +
                                                          "frame.png');\n");
    // The failing run leaves its last-run file in a folder of its own.
    const ScratchDir elsewhere;
    QProcess limited;
    limited.setWorkingDirectory(elsewhere.Path("."));
    limited.setProgram("/bin/sh");
    limited.setArguments({"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" --size 640x480 \"$1\"",
                          QStringLiteral(KOVA_SCRIPT_EXECUTABLE), larger});
    limited.start();
    ASSERT_TRUE(limited.waitForFinished(240000));
    const QString err = QString::fromUtf8(limited.readAllStandardError());
    EXPECT_NE(limited.exitCode(), 0);
    EXPECT_TRUE(err.contains("cannot write image '" + dir + "frame.png': File too large")) << err.toStdString();
    EXPECT_EQ(scratch.Read("frame.png"), old);
    EXPECT_EQ(RawNames(dir), (std::vector<std::string>{"draw.js", "frame.png", "larger.js", "victim.txt"}));
}

std::string Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Where the plug-in's loaded segments end, read from its program headers.
std::size_t LoadedEnd(const std::string& library)
{
    Elf64_Ehdr header;
    std::memcpy(&header, library.data(), sizeof header);
    std::size_t end = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, library.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

TEST(FileSafety, ATruncatedPluginIsRefusedWithItsReasonAndExitTwo)
{
    ScratchDir scratch;
    const std::string library = Contents(KOVA_PLUGIN_LIBRARY);
    ASSERT_GT(library.size(), sizeof(Elf64_Ehdr));
    const QString truncated =
        scratch.Write("libKovaDebugScriptStrongCommands.so", QByteArray::fromStdString(library.substr(0, LoadedEnd(library) / 2)));
    const QString text = scratch.Write("libKovaText.so", "not a library\n");
    const struct {
        const char* name;
        QString path;
        QString cause;
    } cases[] = {
        {"cut inside its loaded segments", truncated, "truncated: a loadable segment ends at byte "},
        {"a text file", text, "not an ELF file"},
        {"a directory", QDir(scratch.Path(".")).absolutePath(), "not a regular file (a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KovaRun run = RunKova({"--plugin", c.path, "-e", "print(1)"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const QString err = QString::fromStdString(run.err);
        EXPECT_TRUE(err.contains("cannot load module '")) << run.err;
        EXPECT_TRUE(err.contains("': " + c.cause)) << run.err;
    }
}

// Sixteen processes save the same report name and compare it at once, five rounds: each read
// sees one whole file (a torn one fails with the parser's "unexpected end of file").
TEST(FileSafety, ConcurrentSavesOfOneNameAreNeverReadTorn)
{
    ScratchDir scratch;
    const QString shared = Absolute(scratch) + "shared.xml";
    const QString script = scratch.Write(
        "round.js", "for (var i = 0; i < 3; ++i) {\n"
                    "    Debug.GetSceneGraphReport('" + shared.toUtf8() + "');\n"
                    "    print(Debug.CompareSceneGraphReport('" + shared.toUtf8() + "', '" + shared.toUtf8() + "'));\n"
                    "}\n");
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < 16; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(QStringLiteral(KOVA_SCRIPT_EXECUTABLE), {"--size", "32x24", script});
        }
        for (std::size_t i = 0; i < processes.size(); ++i) {
            QProcess& process = *processes[i];
            ASSERT_TRUE(process.waitForFinished(240000));
            EXPECT_EQ(process.readAllStandardOutput().toStdString(), "true\ntrue\ntrue\n1 passed, 0 failed\n")
                << "round " << round << ", process " << i << ": " << process.readAllStandardError().toStdString();
            EXPECT_EQ(process.exitCode(), 0);
        }
    }
    EXPECT_EQ(RawNames(Absolute(scratch)), (std::vector<std::string>{"round.js", "shared.xml"}));
}

} // namespace

namespace {

// A FIFO with no writer where kova-script reads a user's file: opening it for reading would
// wait for a writer for ever; it is refused at once, naming the path and what it is.
TEST(FileSafety, AFifoWhereAFileIsReadIsRefusedAtOnceWithItsKind)
{
    ScratchDir scratch;
    const QString fifo = Absolute(scratch) + "fifo.js";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(scratch.Path("check.js.snapshots")));
    const QString baseline = Absolute(scratch) + "check.js.snapshots/bodies.json";
    ASSERT_EQ(mkfifo(QFile::encodeName(baseline).constData(), 0600), 0);
    const QString check = scratch.Write("check.js", "test('bodies', function () { snapshot.value('bodies', [1, 2]); });\n");
    const QString plugin = Absolute(scratch) + "libFifo.so";
    ASSERT_EQ(mkfifo(QFile::encodeName(plugin).constData(), 0600), 0);

    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        std::string where;       // standard output or standard error holds it
    } cases[] = {
        {"a script", {fifo}, 2, ("kova-script: cannot read script '" + fifo + "': not a regular file (a FIFO)").toStdString()},
        {"a baseline", {check}, 1,
         ("not ok - " + check + ":1 \u203a bodies: snapshot.value bodies: cannot read " + baseline +
          ": not a regular file (a FIFO)\n")
             .toStdString()},
        {"a baseline, in process", {"--in-process", check}, 1,
         ("not ok - " + check + ":1 \u203a bodies: snapshot.value bodies: cannot read " + baseline +
          ": not a regular file (a FIFO)\n")
             .toStdString()},
        {"a plug-in", {"--plugin", plugin, "-e", "print(1)"}, 2, "': not a regular file (a FIFO)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A read that blocked would hold the run until the default time limit of 600 s (in
        // process, which has no limit, until the test's own).
        const QStringList limit = row.arguments.first() == "--in-process" ? QStringList() : QStringList{"--timeout", "20"};
        const KovaRun run = RunKova(limit + row.arguments, {}, scratch.Path("."));
        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(row.where), std::string::npos) << run.out << run.err;
    }
}

} // namespace
