// The results folder through the binary: each run starts it afresh, so that it holds that run's
// results only; a folder kova-script did not make is refused and left as it is; clearing never
// reaches outside the folder; a run that keeps no results makes no folder.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

const QStringList Small = {"--size", "32x24"};

// One check without a baseline: it fails and keeps its actual in the results folder.
const QByteArray MissingBaseline = "test('value', function () { snapshot.value('v', [1, 2]); });\n";

std::string Raw(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void WriteRaw(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string ReadRaw(const std::string& path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, count);
        std::fclose(file);
    }
    return bytes;
}

// Everything below a folder, links not followed, by raw name (dot files included): a file as
// its bytes, a folder as "(folder)", a link as "-> TARGET". Empty when the folder is missing.
using Tree = std::map<std::string, std::string>;

void ListInto(const std::string& folder, const std::string& prefix, Tree& tree)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(path.c_str(), target, sizeof target);
            tree[prefix + name] = "-> " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        } else if (S_ISDIR(status.st_mode)) {
            tree[prefix + name] = "(folder)";
            ListInto(path, prefix + name + "/", tree);
        } else {
            tree[prefix + name] = ReadRaw(path);
        }
    }
    closedir(listing);
}

Tree TreeOf(const QString& folder)
{
    Tree tree;
    ListInto(Raw(folder), "", tree);
    return tree;
}

const std::string Marker = ".kova-results";
const std::string MarkerText = "kova-script results folder: everything in it is removed at the start of the next run\n";

// The last-run file of a run of part.js that failed at its check, and of one that passed after it.
const std::string FailedLastRun = "{\n    \"failedTests\": [\n        {\n            \"script\": \"part.js\",\n"
                                  "            \"test\": \"value\"\n        }\n    ],\n    \"status\": \"failed\"\n}\n";
const std::string PassedLastRun = "{\n    \"failedTests\": [\n    ],\n    \"status\": \"passed\"\n}\n";

// The results folder after a failing run: the marker, the last-run file and the actual, and
// nothing else.
Tree FailedRunResults()
{
    return {{Marker, MarkerText},
            {".last-run.json", FailedLastRun},
            {"part.js", "(folder)"},
            {"part.js/v-actual.json", "[\n    1,\n    2\n]\n"},
            {"part.js/v-actual.json.baseline", "{\"baseline\":\"part.js.snapshots/v.json\",\"script\":\"part.js\"}\n"}};
}

// Results an earlier run left, with a name that is not UTF-8 among them.
void PlantStaleResults(const ScratchDir& scratch)
{
    const std::string results = Raw(scratch.Path("kova-results"));
    ASSERT_EQ(mkdir((results + "/old.js").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((results + "/old.js/deeper").c_str(), 0755), 0);
    WriteRaw(results + "/old.js/front-actual.png", "stale image");
    WriteRaw(results + "/old.js/deeper/x\xff\xfe-diff.png", "stale diff");
    mkdir((results + "/part.js").c_str(), 0755);
    WriteRaw(results + "/part.js/v-expected.json", "stale expected");
}

// Both paths that run scripts: workers under the coordinator, and this one process.
const QStringList Ways[] = {{}, {"--in-process"}};

TEST(OutputFolder, EachRunClearsWhatEarlierRunsKept)
{
    for (const QStringList& way : Ways) {
        SCOPED_TRACE(way.join(' ').toStdString());
        ScratchDir scratch;
        scratch.Write("part.js", MissingBaseline);
        const QString here = scratch.Path(".");

        const KovaRun failed = RunKova(Small + way + QStringList{"part.js"}, QByteArray(), here);
        EXPECT_EQ(failed.exitCode, 1) << failed.err;
        EXPECT_EQ(TreeOf(scratch.Path("kova-results")), FailedRunResults());

        // A failing run again: only its own results, not the stale ones beside them.
        PlantStaleResults(scratch);
        const KovaRun again = RunKova(Small + way + QStringList{"part.js"}, QByteArray(), here);
        EXPECT_EQ(again.exitCode, 1) << again.err;
        EXPECT_EQ(TreeOf(scratch.Path("kova-results")), FailedRunResults());

        // -u records the baseline beside the script, and the run keeps no results; its last-run
        // file says that nothing failed.
        PlantStaleResults(scratch);
        const KovaRun update = RunKova(Small + way + QStringList{"-u", "part.js"}, QByteArray(), here);
        EXPECT_EQ(update.exitCode, 0) << update.err;
        EXPECT_EQ(TreeOf(scratch.Path("kova-results")), (Tree{{Marker, MarkerText}, {".last-run.json", PassedLastRun}}));
        const std::string baseline = scratch.Read("part.js.snapshots/v.json");
        EXPECT_EQ(baseline, "[\n    1,\n    2\n]\n");

        // A passing run leaves the baseline as it is and the folder without results.
        PlantStaleResults(scratch);
        const KovaRun passed = RunKova(Small + way + QStringList{"part.js"}, QByteArray(), here);
        EXPECT_EQ(passed.exitCode, 0) << passed.err;
        EXPECT_EQ(passed.err, "");
        EXPECT_EQ(TreeOf(scratch.Path("kova-results")), (Tree{{Marker, MarkerText}, {".last-run.json", PassedLastRun}}));
        EXPECT_EQ(scratch.Read("part.js.snapshots/v.json"), baseline);
    }
}

// Runs that share the folder (each CTest test is a run): with --keep-other-results a run clears
// only its own scripts' results, even where another script's path starts the same way.
TEST(OutputFolder, RunsSharingTheFolderClearOnlyTheirOwnScripts)
{
    ScratchDir scratch;
    QDir(scratch.Path(".")).mkpath("checks");
    scratch.Write("checks/a.js", MissingBaseline);
    scratch.Write("checks/a.js2.js", MissingBaseline);
    const QString here = scratch.Path(".");
    const QStringList shared = Small + QStringList{"--keep-other-results"};
    ASSERT_EQ(RunKova(shared + QStringList{"checks/a.js"}, QByteArray(), here).exitCode, 1);
    ASSERT_EQ(RunKova(shared + QStringList{"checks/a.js2.js"}, QByteArray(), here).exitCode, 1);
    const Tree both = TreeOf(scratch.Path("kova-results"));
    EXPECT_EQ(both.count("checks/a.js/v-actual.json"), 1u);
    EXPECT_EQ(both.count("checks/a.js2.js/v-actual.json"), 1u);

    // The first script passes now: its results go, the other script's stay.
    scratch.Write("checks/a.js", "test('value', function () {});\n");
    ASSERT_EQ(RunKova(shared + QStringList{"checks/a.js"}, QByteArray(), here).exitCode, 0);
    const Tree after = TreeOf(scratch.Path("kova-results"));
    EXPECT_EQ(after.count("checks/a.js"), 0u);
    EXPECT_EQ(after.count("checks/a.js2.js/v-actual.json"), 1u);
    EXPECT_EQ(after.count(Marker), 1u);

    // A run without the option clears everything earlier runs left; the last-run file is the
    // last run's.
    ASSERT_EQ(RunKova(Small + QStringList{"checks/a.js"}, QByteArray(), here).exitCode, 0);
    EXPECT_EQ(TreeOf(scratch.Path("kova-results")), (Tree{{Marker, MarkerText}, {".last-run.json", PassedLastRun}}));
}

TEST(OutputFolder, AFolderKovaScriptDidNotMakeIsRefusedAndLeftAsItIs)
{
    struct Case {
        const char* name;
        QString output;                  // --output, relative to the scratch folder
        std::string error;               // the whole of standard error
    };
    const std::string advice = "empty or remove the folder, or choose another with --output\n";
    const Case cases[] = {
        {"the default folder", "kova-results",
         "kova-script: output folder 'kova-results' holds files kova-script did not write (it has no .kova-results "
         "marker), and they are never removed: " + advice},
        {"a folder named by --output", "mine",
         "kova-script: output folder 'mine' holds files kova-script did not write (it has no .kova-results "
         "marker), and they are never removed: " + advice},
        {"a file, not a folder", "notes.txt",
         "kova-script: output folder 'notes.txt' is not a folder: remove it, or choose another with --output\n"},
        {"the folder of the script", ".",
         "kova-script: script 'part.js' is inside the output folder '.', which is cleared at the start of each "
         "run: choose another with --output\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        scratch.Write("part.js", MissingBaseline);
        scratch.Write("notes.txt", "the user's own notes\n");
        const std::string folder = Raw(scratch.Path(row.output));
        mkdir(folder.c_str(), 0755);
        if (QFileInfo(scratch.Path(row.output)).isDir()) {
            ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
            WriteRaw(folder + "/sub/front-actual.png", "not kova-script's");
            WriteRaw(folder + "/x\xff.txt", "named in no encoding");
        }
        const Tree before = TreeOf(scratch.Path("."));

        QStringList arguments = Small;
        if (row.output != "kova-results")
            arguments << "--output" << row.output;
        for (const QStringList& way : Ways) {
            SCOPED_TRACE(way.join(' ').toStdString());
            const KovaRun run = RunKova(arguments + way + QStringList{"part.js"}, QByteArray(), scratch.Path("."));
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, row.error);
            EXPECT_EQ(TreeOf(scratch.Path(".")), before);
        }

        // The JUnit file says so, as it does for every run that cannot start.
        const ScratchDir reports;
        const QString junit = reports.Path("junit.xml");
        const KovaRun reported = RunKova(arguments + QStringList{"--junit", junit, "part.js"}, QByteArray(),
                                         scratch.Path("."));
        EXPECT_EQ(reported.exitCode, 2);
        const JUnitFile report = ReadJUnitFile(junit);
        ASSERT_EQ(report.suites.size(), 1u);
        ASSERT_EQ(report.suites[0].cases.size(), 1u);
        EXPECT_EQ(report.suites[0].cases[0].Kind(), "error");
        EXPECT_EQ(report.suites[0].cases[0].Message().toStdString() + "\n",
                  row.error.substr(std::string("kova-script: ").size()));
        EXPECT_EQ(TreeOf(scratch.Path(".")), before);
    }
}

TEST(OutputFolder, ClearingRemovesLinksNotWhatTheyPointAt)
{
    ScratchDir outside;
    const std::string victim = Raw(outside.Write("victim.txt", "keep me\n"));
    const std::string victimFolder = Raw(outside.Path("folder"));
    ASSERT_EQ(mkdir(victimFolder.c_str(), 0755), 0);
    WriteRaw(victimFolder + "/inside.txt", "keep me too\n");
    const Tree outsideBefore = TreeOf(outside.Path("."));

    ScratchDir scratch;
    scratch.Write("part.js", MissingBaseline);
    const KovaRun failed = RunKova(Small + QStringList{"part.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    const std::string results = Raw(scratch.Path("kova-results"));
    ASSERT_EQ(symlink(victim.c_str(), (results + "/part.js/link-actual.json").c_str()), 0);
    ASSERT_EQ(symlink(victimFolder.c_str(), (results + "/linked-folder").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (results + "/dangling").c_str()), 0);

    scratch.Write("part.js", "print('no checks');\n");
    const KovaRun passed = RunKova(Small + QStringList{"part.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    EXPECT_EQ(TreeOf(scratch.Path("kova-results")), (Tree{{Marker, MarkerText}, {".last-run.json", PassedLastRun}}));
    EXPECT_EQ(TreeOf(outside.Path(".")), outsideBefore);
}

TEST(OutputFolder, ARunThatKeepsNoResultsMakesNoFolder)
{
    ScratchDir scratch;
    scratch.Write("part.js", MissingBaseline);
    const QString here = scratch.Path(".");
    // Baselines recorded, then matched, then code that checks nothing: no results folder.
    const QStringList runs[] = {{"-u", "part.js"}, {"part.js"}, {"--in-process", "part.js"}, {"-e", "print(1)"}};
    for (const QStringList& arguments : runs) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const KovaRun run = RunKova(Small + arguments, QByteArray(), here);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(QFileInfo::exists(scratch.Path("kova-results")));
    }

    // An empty folder of the user's is taken over once a result is kept in it.
    ASSERT_EQ(mkdir(Raw(scratch.Path("empty")).c_str(), 0755), 0);
    const KovaRun passed = RunKova(Small + QStringList{"--output", "empty", "part.js"}, QByteArray(), here);
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    EXPECT_EQ(TreeOf(scratch.Path("empty")), Tree());
    scratch.Write("part.js.snapshots/v.json", "[3]\n");
    const KovaRun failed = RunKova(Small + QStringList{"--output", "empty", "part.js"}, QByteArray(), here);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(TreeOf(scratch.Path("empty")),
              (Tree{{Marker, MarkerText}, {".last-run.json", FailedLastRun}, {"part.js", "(folder)"},
                    {"part.js/v-actual.json", "[\n    1,\n    2\n]\n"},
                    {"part.js/v-actual.json.baseline",
                     "{\"baseline\":\"part.js.snapshots/v.json\",\"script\":\"part.js\"}\n"},
                    {"part.js/v-expected.json", "[3]\n"}}));
}

// A CI job keeping everything in one artifact folder: the JUnit file and a reporter's file in
// the output folder (directly, and a folder deeper) are results of the run too. Run after run,
// none of them is refused, each is written anew, and the stale results go.
TEST(OutputFolder, FilesOfTheRunKeptInTheOutputFolderAreWrittenRunAfterRun)
{
    ScratchDir scratch;
    scratch.Write("part.js", MissingBaseline);
    const QString here = scratch.Path(".");
    // The user makes the folder for the CI job; it is empty, so kova-script takes it over.
    ASSERT_EQ(mkdir(Raw(scratch.Path("artifacts")).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Raw(scratch.Path("artifacts/ci")).c_str(), 0755), 0);
    const QStringList arguments = Small + QStringList{"--output", "artifacts", "--junit", "artifacts/junit.xml",
                                                      "--reporter", "tap=artifacts/ci/results.tap", "part.js"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The second round passes (its baseline recorded in between), the third fails again.
        if (round == 1) {
            ASSERT_TRUE(QDir().mkpath(scratch.Path("part.js.snapshots")));
            scratch.Write("part.js.snapshots/v.json", "[\n    1,\n    2\n]\n");
        }
        if (round == 2)
            scratch.Write("part.js.snapshots/v.json", "[3]\n");
        const KovaRun run = RunKova(arguments, QByteArray(), here);
        EXPECT_EQ(run.exitCode, round == 1 ? 0 : 1) << run.err;
        EXPECT_TRUE(ReadJUnitFile(scratch.Path("artifacts/junit.xml")).suites.size() == 1u);
        EXPECT_NE(ReadRaw(Raw(scratch.Path("artifacts/ci/results.tap"))).find("TAP version 13"), std::string::npos);
        EXPECT_EQ(QFileInfo::exists(scratch.Path("artifacts/part.js/v-actual.json")), round != 1);
    }
}

} // namespace
