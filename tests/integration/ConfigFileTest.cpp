// kova.config.json through the binary: found from the current folder, its settings reach the
// workers that draw, the command line wins over it, and a file it cannot take stops the run.

#include "KovaScriptProcess.h"

#include "snapshot/Png.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QStringList FilesBelow(const QString& folder)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

TEST(ConfigFile, ItsSettingsReachTheWorkersAndTheCommandLineWins)
{
    ScratchDir dir;
    dir.Write("kova.config.json", R"({
        "size": "40x30",
        "jobs": 2,
        "snapshotPathTemplate": "{scriptDir}/{scriptName}.snapshots/{platform}/{renderer}/{name}.{ext}",
        "image": {"maxDiffPixels": 0},
        "reporters": ["dot"]
    })");
    QDir().mkpath(dir.Path("tests"));
    dir.Write("tests/a.js", "test('front', () => { snapshot.image('front'); });\n");
    dir.Write("tests/b.js", "test('front', () => { snapshot.image('front'); });\n");
    // Run from a folder below the file's.
    const QString tests = dir.Path("tests");
    const KovaRun recorded = RunKova({"-u", "a.js", "b.js"}, QByteArray(), tests);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out << recorded.err;
    // The dot reporter of the file: a dot per test, no list lines.
    EXPECT_EQ(recorded.out.find("\u2714"), std::string::npos) << recorded.out;
    const QStringList files = FilesBelow(dir.Path("tests/a.js.snapshots"));
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    EXPECT_TRUE(QRegularExpression("^linux/[a-z0-9]+-(mesa|gl)-[0-9]+\\.[0-9]+/front\\.png$").match(files[0]).hasMatch())
        << files[0].toStdString();
    const Kova::Snapshot::Image image =
        Kova::Snapshot::ReadPngFile(dir.Path("tests/a.js.snapshots/" + files[0]).toStdString());
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    EXPECT_TRUE(QFileInfo::exists(dir.Path("tests/b.js.snapshots/" + files[0])));

    // The next run finds the baselines where the template put them.
    const KovaRun again = RunKova({"a.js", "b.js"}, QByteArray(), tests);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    // The command line's size wins over the file's: the frames no longer match.
    const KovaRun resized = RunKova({"--size", "42x30", "--reporter", "list", "a.js"}, QByteArray(), tests);
    EXPECT_EQ(resized.exitCode, 1) << resized.out << resized.err;
    EXPECT_NE(resized.out.find("expected 40x30, actual 42x30"), std::string::npos) << resized.out;
}

TEST(ConfigFile, AKeyItDoesNotKnowStopsTheRunNamingIt)
{
    ScratchDir dir;
    const QString config = dir.Write("suite.json", R"({"retries": 1, "sise": "40x30"})");
    const KovaRun run = RunKova({"--config", config, "-e", "print(1)"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("kova-script: " + config.toStdString() + ": unknown key 'sise'; the keys are ", 0), 0u)
        << run.err;
}

} // namespace
