// The last-run file: what a run's failures leave for the next run's --last-failed, read back as
// written; a passing run makes no file where there was none; a file that is not a last-run file
// is refused with its cause.

#include "Fatal.h"
#include "LastRunFile.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <fstream>
#include <sstream>

namespace KovaScript {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TestResult Failed(const QString& name)
{
    return {name, false, QStringLiteral("no"), 0};
}

TestResult Passed(const QString& name)
{
    return {name, true, QString(), 0};
}

TEST(LastRunFile, TheFailuresThatCountAreWrittenOnceEachAndReadBack)
{
    KovaTest::ScratchFolder scratch;
    const QString output = QString::fromStdString(scratch.Path("results"));
    LastRunReporter reporter(output);
    // An attempt that is run again does not count; its retry passes.
    reporter.ScriptEnds(0, {"a.js", {Failed("flaky")}, 0}, false);
    reporter.ScriptEnds(0, {"a.js", {Passed("flaky"), Failed("counts")}, 0}, true);
    // A script that failed outside its tests, in two runs of --repeat-each, is one entry.
    reporter.ScriptEnds(1, {"b.js", {Passed("t (repeat 1)"), Failed("b.js (repeat 1)")}, 0}, true);
    reporter.ScriptEnds(2, {"b.js", {Failed("t (repeat 2)"), Failed("b.js (repeat 2)")}, 0}, true);
    reporter.ScriptEnds(3, {"b.js", {Failed("t (repeat 3)")}, 0}, true);
    // Not run, so not failed.
    TestResult skipped = Failed("c.js");
    skipped.skipped = true;
    reporter.ScriptEnds(4, {"c.js", {skipped}, 0}, true);
    reporter.RunEnds();

    LastRun run;
    ASSERT_TRUE(ReadLastRun(output, run));
    EXPECT_EQ(run.status, "failed");
    const std::vector<FailedTest> expected = {
        {"a.js", "counts", false}, {"b.js", "", true}, {"b.js", "t", false}};
    EXPECT_EQ(run.failedTests, expected);
    // The script's own test case is a null test; the folder is marked as kova-script's.
    const std::string text = ReadText(scratch.Path("results/.last-run.json"));
    EXPECT_NE(text.find("\"test\": null"), std::string::npos) << text;
    EXPECT_TRUE(QFileInfo::exists(output + "/.kova-results"));
}

TEST(LastRunFile, APassingRunReplacesAnEarlierFileAndMakesNoneWhereThereWasNone)
{
    KovaTest::ScratchFolder scratch;
    const QString output = QString::fromStdString(scratch.Path("results"));
    {
        LastRunReporter passing(output);
        passing.ScriptEnds(0, {"a.js", {Passed("t")}, 0}, true);
        passing.RunEnds();
    }
    EXPECT_FALSE(QFileInfo::exists(output));

    {
        LastRunReporter interrupted(output);
        interrupted.ScriptEnds(0, {"a.js", {Passed("t")}, 0}, true);
        interrupted.RunInterrupted(2);
        interrupted.RunEnds();
    }
    LastRun run;
    ASSERT_TRUE(ReadLastRun(output, run));
    EXPECT_EQ(run.status, "interrupted");
    EXPECT_TRUE(run.failedTests.empty());

    {
        LastRunReporter passing(output);
        passing.ScriptEnds(0, {"a.js", {Passed("t")}, 0}, true);
        passing.RunEnds();
    }
    ASSERT_TRUE(ReadLastRun(output, run));
    EXPECT_EQ(run.status, "passed");

    // A worker that failed between scripts fails the run without failing a test.
    {
        LastRunReporter problem(output);
        problem.Problem("kova-script: a worker failed between scripts: it exited with status 3");
        problem.RunEnds();
    }
    ASSERT_TRUE(ReadLastRun(output, run));
    EXPECT_EQ(run.status, "failed");
}

TEST(LastRunFile, BytesThatAreNotALastRunFileAreRefusedWithTheCause)
{
    const struct {
        const char* name;
        QByteArray bytes;
        std::string cause;
    } cases[] = {
        {"not JSON", "{\"status\": ", "not JSON"},
        {"an array", "[]", "not a JSON object"},
        {"no status", "{\"failedTests\": []}", "\"status\" is not"},
        {"an unknown status", "{\"status\": \"green\", \"failedTests\": []}", "\"status\" is not"},
        {"no list", "{\"status\": \"failed\"}", "\"failedTests\" is not an array"},
        {"an entry that is no object", "{\"status\": \"failed\", \"failedTests\": [3]}", "failedTests[0] is not an object"},
        {"no script", "{\"status\": \"failed\", \"failedTests\": [{\"test\": \"t\"}]}", "failedTests[0].script"},
        {"a test that is a number",
         "{\"status\": \"failed\", \"failedTests\": [{\"script\": \"a.js\", \"test\": \"t\"}, {\"script\": \"a.js\", "
         "\"test\": 4}]}",
         "failedTests[1].test"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            ParseLastRun(row.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(row.cause), std::string::npos) << error.what();
        }
    }

    // Through the file, the error names it.
    KovaTest::ScratchFolder scratch;
    std::ofstream(scratch.Path(".last-run.json")) << "[]";
    LastRun run;
    try {
        ReadLastRun(QString::fromStdString(scratch.Root()), run);
        ADD_FAILURE() << "accepted";
    } catch (const Fatal& error) {
        EXPECT_EQ(std::string(error.what()), "the last-run file '" + scratch.Path(".last-run.json") +
                                                 "' is not valid: not a JSON object (remove it, or run without "
                                                 "--last-failed)");
    }
    EXPECT_FALSE(ReadLastRun(QString::fromStdString(scratch.Path("missing")), run));
}

// What --last-failed runs: the scripts with failures, given or from the file, and titles of their
// failed tests; a script that failed outside its tests by its name alone.
TEST(LastRunFile, TheRerunHoldsTheScriptsThatFailedAndTheTitlesOfTheirTests)
{
    const QString by = QStringLiteral(" ") + QChar(0x203A) + QStringLiteral(" ");
    const LastRun last{"failed",
                       {{"a.js", "one", false}, {"b.js", "", true}, {"b.js", "two", false}, {"-e", "t", false},
                        {"a.js", "three", false}}};
    const auto names = [](const Rerun& rerun) {
        QStringList scripts;
        for (const ScriptSource& script : rerun.scripts)
            scripts << script.name + "=" + script.path;
        return scripts;
    };
    const struct {
        const char* name;
        std::vector<ScriptSource> given;
        QStringList scripts;           // NAME=PATH
        std::vector<QString> titles;
        int tests;
        QStringList withoutFile;
    } cases[] = {
        {"none given: the file's scripts that are files, -e code named apart", {}, {"a.js=a.js", "b.js=b.js"},
         {"a.js" + by + "one", "a.js" + by + "three", "b.js"}, 3, {"-e"}},
        {"given: those of them that failed, in the order given",
         {{"c.js", "c.js", ""}, {"b.js", "here/b.js", ""}, {"a.js", "a.js", ""}},
         {"b.js=here/b.js", "a.js=a.js"},
         {"b.js", "a.js" + by + "one", "a.js" + by + "three"}, 3, {}},
        {"given, none of them failed", {{"c.js", "c.js", ""}}, {}, {}, 0, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Rerun rerun = RerunOf(last, row.given);
        EXPECT_EQ(names(rerun), row.scripts);
        EXPECT_EQ(rerun.titles, row.titles);
        EXPECT_EQ(rerun.tests, row.tests);
        EXPECT_EQ(rerun.withoutFile, row.withoutFile);
    }
}

} // namespace
} // namespace KovaScript
