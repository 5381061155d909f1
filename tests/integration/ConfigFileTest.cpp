// kova.config.json through the binary: found from the current folder, its settings reach the
// workers that draw, the command line wins over it, and a file it cannot take stops the run.

#include "KovaScriptProcess.h"

#include "snapshot/Png.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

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

// The attempts of each script of a json report, by its name.
std::map<std::string, int> AttemptsOf(const std::string& report)
{
    std::map<std::string, int> attempts;
    const QJsonArray scripts = QJsonDocument::fromJson(QByteArray::fromStdString(report)).object()["scripts"].toArray();
    for (const QJsonValue& script : scripts)
        attempts[script["path"].toString().toStdString()] = script["attempt"].toInt();
    return attempts;
}

TEST(ConfigFile, ItsProjectsRunInOneRunEachWithItsWorkersResultsAndBaselines)
{
    ScratchDir dir;
    dir.Write("kova.config.json", R"({
        "size": "40x30",
        "jobs": 3,
        "snapshotPathTemplate": "{scriptDir}/snapshots/{project}/{name}.{ext}",
        "projects": [{"name": "small", "size": "20x16"}, {"name": "large", "size": "48x36", "retries": 1}]
    })");
    dir.Write("a.js", "test('front', () => { snapshot.image('front'); });\n");
    dir.Write("b.js", "test('breaks', () => { throw new Error('broken'); });\n");
    const QString root = dir.Path("");

    // One run of both projects: one report of both, each project's results in a folder of its own.
    const KovaRun first = RunKova({"--junit", "run.xml", "--reporter", "json=run.json", "a.js", "b.js"}, {}, root);
    ASSERT_EQ(first.exitCode, 1) << first.out << first.err;
    for (const char* project : {"small", "large"}) {
        EXPECT_TRUE(QFileInfo::exists(dir.Path(QStringLiteral("kova-results/%1/a.js/front-actual.png").arg(project))))
            << project << ": " << FilesBelow(dir.Path("kova-results")).join(", ").toStdString();
        EXPECT_NE(dir.Read("run.xml").find(QStringLiteral("[%1] a.js").arg(project).toStdString()), std::string::npos)
            << dir.Read("run.xml");
    }
    // Each project's workers draw its frames and retry as often as it says.
    const Kova::Snapshot::Image small =
        Kova::Snapshot::ReadPngFile(dir.Path("kova-results/small/a.js/front-actual.png").toStdString());
    const Kova::Snapshot::Image large =
        Kova::Snapshot::ReadPngFile(dir.Path("kova-results/large/a.js/front-actual.png").toStdString());
    EXPECT_EQ(std::make_pair(small.width, small.height), std::make_pair(20, 16));
    EXPECT_EQ(std::make_pair(large.width, large.height), std::make_pair(48, 36));
    // (a.js fails too: it has no baseline yet.)
    const std::map<std::string, int> attempts = AttemptsOf(dir.Read("run.json"));
    const std::map<std::string, int> expected = {
        {"[small] a.js", 1}, {"[small] b.js", 1}, {"[large] a.js", 2}, {"[large] b.js", 2}};
    EXPECT_EQ(attempts, expected);

    // Accepted from the results folder, each baseline goes where its project's template puts it.
    const KovaRun accepted = RunKova({"accept", "kova-results"}, {}, root);
    ASSERT_EQ(accepted.exitCode, 0) << accepted.out << accepted.err;
    EXPECT_EQ(FilesBelow(dir.Path("snapshots")), (QStringList{"large/front.png", "small/front.png"}));

    const KovaRun second = RunKova({"a.js", "b.js"}, {}, root);
    EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
    EXPECT_NE(second.out.find("ok - [small] a.js \u203a front"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("ok - [large] a.js \u203a front"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("2 passed, 2 failed"), std::string::npos) << second.out;

    // What failed runs again in its own project, without naming the scripts.
    const KovaRun rerun = RunKova({"--last-failed"}, {}, root);
    EXPECT_EQ(rerun.exitCode, 1) << rerun.out << rerun.err;
    EXPECT_NE(rerun.err.find("running 2 tests that failed in the last run, in 2 scripts"), std::string::npos)
        << rerun.err;
    EXPECT_NE(rerun.out.find("not ok - [small] b.js:1 \u203a breaks"), std::string::npos) << rerun.out;
    EXPECT_NE(rerun.out.find("0 passed, 2 failed"), std::string::npos) << rerun.out;

    // --project runs the one named.
    const KovaRun one = RunKova({"--project", "large", "a.js"}, {}, root);
    EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
    EXPECT_NE(one.out.find("1 passed, 0 failed"), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find("[small]"), std::string::npos) << one.out;
    // In one process too (which takes no limits), its baselines and results where its workers
    // would have them.
    dir.Write("one.json", R"({"snapshotPathTemplate": "{scriptDir}/snapshots/{project}/{name}.{ext}",
                             "projects": [{"name": "small", "size": "20x16"}]})");
    const KovaRun inProcess =
        RunKova({"--config", "one.json", "--in-process", "--project", "small", "--size", "22x16", "a.js"}, {}, root);
    EXPECT_EQ(inProcess.exitCode, 1) << inProcess.out << inProcess.err;
    EXPECT_NE(inProcess.out.find("expected 20x16, actual 22x16"), std::string::npos) << inProcess.out;
    EXPECT_EQ(FilesBelow(dir.Path("kova-results/small")),
              (QStringList{"a.js/front-actual.png", "a.js/front-actual.png.baseline", "a.js/front-expected.png"}));
}

TEST(ConfigFile, AProjectWhoseSceneCannotLoadStopsTheRunNamingIt)
{
    ScratchDir dir;
    dir.Write("kova.config.json", R"({"size": "20x16", "projects": [{"name": "demo"}, {"name": "part", "scene": "none.obj"}]})");
    const KovaRun run = RunKova({"-e", "print(1)"}, {}, dir.Path(""));
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.err.rfind("kova-script: project 'part': cannot load scene '" + dir.Path("none.obj").toStdString() + "': ", 0), 0u)
        << run.err;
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
