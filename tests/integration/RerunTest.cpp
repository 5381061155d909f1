// Stopping early, repeating and rerunning what failed, through the binary: -x and
// --max-failures start no script once enough tests failed and report the rest as not run;
// --repeat-each runs each script again in a fresh worker under names of its own; a failing run
// leaves the last-run file for --last-failed.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QStringList BothPlugins = {"--plugin", KOVA_PLUGIN_LIBRARY, "--plugin", KOVA_FAULT_PLUGIN};

// The kind of each suite's first case, in the order of the suites.
QStringList KindsOf(const JUnitFile& report)
{
    QStringList kinds;
    for (const JUnitSuite& suite : report.suites)
        kinds << (suite.cases.empty() ? QStringLiteral("(none)") : suite.cases[0].Kind());
    return kinds;
}

// The scripts of a small suite, in a scratch folder the runs work in (names relative to it).
struct Suite {
    Suite()
    {
        scratch.Write("fails.js", "test('breaks', function () { throw new Error('broken'); });\n"
                                  "test('after', function () {});\n");
        scratch.Write("fails-too.js", "test('also breaks', function () { throw new Error('no'); });\n");
        scratch.Write("passes.js", "test('fine', function () {});\n");
        scratch.Write("passes-too.js", "test('fine too', function () {});\n");
        scratch.Write("top.js", "throw new Error('outside any test');\n");
    }
    KovaRun Run(const QStringList& arguments) const
    {
        return RunKova(BothPlugins + QStringList{"--junit", scratch.Path("results.xml")} + arguments, QByteArray(),
                       scratch.Path("."));
    }
    JUnitFile Report() const { return ReadJUnitFile(scratch.Path("results.xml")); }

    ScratchDir scratch;
};

// A script whose test fails the first time and passes after (a marker file tells the runs apart).
void WriteFlaky(const Suite& suite)
{
    const QByteArray marker = suite.scratch.Path("marker.xml").toUtf8();
    suite.scratch.Write("flaky.js", "test('first time fails', function () {\n"
                                    "    try { Debug.CompareSceneGraphReport('" + marker + "', '" + marker + "'); }\n"
                                    "    catch (error) { Debug.GetSceneGraphReport('" + marker + "'); throw error; }\n"
                                    "});\n");
}

TEST(Rerun, TheFailureLimitStartsNoFurtherScriptAndReportsTheRestAsNotRun)
{
    const QString one = QStringLiteral("not run: stopped after 1 failure (--max-failures 1)");
    const struct {
        const char* name;
        QStringList arguments;
        QStringList kinds;       // of each script's first test, in the order given
        QString stopped;         // the closing line that says why; empty: the run was not stopped
        QString notRun;          // the message of the skipped
    } cases[] = {
        {"-x, one worker", {"-x", "-j", "1", "fails.js", "passes.js", "passes-too.js"},
         {"failure", "skipped", "skipped"}, "stopped after 1 failure (--max-failures 1): 2 scripts not run", one},
        {"-x in process", {"-x", "--in-process", "fails.js", "passes.js", "passes-too.js"},
         {"failure", "skipped", "skipped"}, "stopped after 1 failure (--max-failures 1): 2 scripts not run", one},
        {"-x with retries: the failure counts once it is final", {"-x", "--retries", "1", "fails.js", "passes.js"},
         {"failure", "skipped"}, "stopped after 1 failure (--max-failures 1): 1 script not run", one},
        {"-x and a script failing outside its tests, several -e in process",
         {"-x", "--in-process", "-e", "throw new Error('top')", "-e", "print(2)"},
         {"failure", "skipped"}, "stopped after 1 failure (--max-failures 1): 1 script not run", one},
        {"--max-failures 2", {"--max-failures", "2", "fails.js", "passes.js", "fails-too.js", "passes-too.js"},
         {"failure", "passed", "failure", "skipped"}, "stopped after 2 failures (--max-failures 2): 1 script not run",
         "not run: stopped after 2 failures (--max-failures 2)"},
        {"--max-failures 2 with fewer failures", {"--max-failures=2", "fails.js", "passes.js", "passes-too.js"},
         {"failure", "passed", "passed"}, "", ""},
        {"the last script failing leaves nothing to stop", {"-x", "passes.js", "fails.js"},
         {"passed", "failure"}, "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Suite suite;
        const KovaRun run = suite.Run(row.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const QStringList lines = Lines(run.out);
        if (row.stopped.isEmpty()) {
            EXPECT_EQ(run.out.find("stopped after"), std::string::npos) << run.out;
        } else {
            EXPECT_TRUE(lines.contains(row.stopped)) << run.out;
        }
        const JUnitFile report = suite.Report();
        EXPECT_EQ(KindsOf(report), row.kinds);
        for (const JUnitSuite& script : report.suites) {
            if (!script.cases.empty() && script.cases[0].Kind() == "skipped") {
                EXPECT_EQ(script.cases[0].Message(), row.notRun);
            }
        }
    }

    // A failure that a retry makes good never counts.
    const Suite suite;
    WriteFlaky(suite);
    const KovaRun run = suite.Run({"-x", "--retries", "1", "flaky.js", "passes.js"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(KindsOf(suite.Report()), (QStringList{"passed", "passed"}));
}

// With two workers, the script running beside the one that failed finishes; the scripts not
// begun by then are not run, and the closing line counts them.
TEST(Rerun, TheFailureLimitLetsRunningScriptsFinishWithSeveralWorkers)
{
    const Suite suite;
    QStringList scripts{"fails.js"};
    for (int index = 0; index < 5; ++index)
        scripts << suite.scratch.Write(QStringLiteral("slow%1.js").arg(index),
                                       "test('slow', function () { Fault.Sleep(1000); });\n");
    const KovaRun run = suite.Run(QStringList{"-x", "-j", "2"} + scripts);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const JUnitFile report = suite.Report();
    ASSERT_EQ(report.suites.size(), 6u);
    EXPECT_EQ(report.suites[0].cases.at(0).Kind(), "failure");
    int notRun = 0;
    for (std::size_t index = 1; index < report.suites.size(); ++index) {
        const QString kind = report.suites[index].cases.at(0).Kind();
        EXPECT_TRUE(kind == "passed" || kind == "skipped") << kind.toStdString();
        notRun += kind == "skipped" ? 1 : 0;
    }
    // A failure within the first four seconds leaves at least one of the slow scripts unbegun.
    EXPECT_GE(notRun, 1);
    EXPECT_EQ(report.skipped, notRun);
    EXPECT_TRUE(Lines(run.out).contains(QStringLiteral("stopped after 1 failure (--max-failures 1): %1 %2 not run")
                                            .arg(notRun)
                                            .arg(notRun == 1 ? "script" : "scripts")))
        << run.out;
}

// Each run of a repeated script is a worker of its own and a set of results of its own, named
// after the run; a flaky test retries in the run it failed in.
TEST(Rerun, RepeatEachRunsEveryScriptAgainUnderNamesOfItsOwn)
{
    for (const QStringList& way : {QStringList{"-j", "1"}, QStringList{"-j", "2"}, QStringList{"--in-process"}}) {
        SCOPED_TRACE(way.join(' ').toStdString());
        const Suite suite;
        suite.scratch.Write("pid.js", "print('pid ' + Fault.Pid());\ntest('t', function () {});\n");
        const KovaRun run = suite.Run(way + QStringList{"--repeat-each", "3", "pid.js", "top.js"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const JUnitFile report = suite.Report();
        ASSERT_EQ(report.suites.size(), 6u);
        QStringList names;
        for (const JUnitSuite& script : report.suites)
            for (const JUnitCase& test : script.cases)
                names << test.classname + " / " + test.name + " / " + test.Kind();
        EXPECT_EQ(names, (QStringList{"pid.js / t (repeat 1) / passed", "pid.js / t (repeat 2) / passed",
                                      "pid.js / t (repeat 3) / passed", "top.js / top.js (repeat 1) / failure",
                                      "top.js / top.js (repeat 2) / failure", "top.js / top.js (repeat 3) / failure"}));
        const QStringList lines = Lines(WithoutDurations(run.out));
        EXPECT_TRUE(lines.contains("ok - pid.js \u203a t (repeat 2) (ms)")) << run.out;
        EXPECT_TRUE(lines.contains("FAILED top.js (repeat 3): outside any test (top.js:1)")) << run.out;
        EXPECT_TRUE(lines.contains("3 passed, 3 failed")) << run.out;
        QSet<QString> pids;
        for (const QString& line : lines) {
            if (line.startsWith("pid "))
                pids.insert(line);
        }
        EXPECT_EQ(pids.size(), way.contains("--in-process") ? 1 : 3) << run.out;
    }

    // The first run fails once and passes on its retry; the later runs pass at once.
    const Suite suite;
    WriteFlaky(suite);
    const KovaRun run = suite.Run({"--retries", "1", "--repeat-each", "2", "flaky.js"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const QStringList lines = Lines(WithoutDurations(run.out));
    EXPECT_TRUE(lines.contains("ok - flaky.js \u203a first time fails (repeat 1) (ms, passed on retry 1)")) << run.out;
    EXPECT_TRUE(lines.contains("ok - flaky.js \u203a first time fails (repeat 2) (ms)")) << run.out;
    const JUnitFile report = suite.Report();
    ASSERT_EQ(report.suites.size(), 2u);
    EXPECT_EQ(report.suites[0].cases.at(0).flakyFailures.size(), 1u);
    EXPECT_TRUE(report.suites[1].cases.at(0).flakyFailures.empty());
}

QJsonObject LastRunOf(const Suite& suite)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(suite.scratch.Read("kova-results/.last-run.json")));
    return document.object();
}

// The failed tests of a run, each once (a script's failure outside its tests is a null test),
// through workers and in process; an interrupt or a pass says so.
TEST(Rerun, AFailingRunLeavesItsFailedTestsForTheNext)
{
    for (const QStringList& way : {QStringList{"-j", "2"}, QStringList{"--in-process"}}) {
        SCOPED_TRACE(way.join(' ').toStdString());
        const Suite suite;
        const KovaRun failed = suite.Run(way + QStringList{"--repeat-each", "2", "fails.js", "passes.js", "top.js"});
        EXPECT_EQ(failed.exitCode, 1) << failed.err;
        const QJsonObject expected = QJsonDocument::fromJson(R"({"status": "failed", "failedTests": [
                {"script": "fails.js", "test": "breaks"}, {"script": "top.js", "test": null}]})")
                                         .object();
        EXPECT_EQ(LastRunOf(suite), expected);

        // A passing run replaces it.
        const KovaRun passed = suite.Run(way + QStringList{"passes.js"});
        EXPECT_EQ(passed.exitCode, 0) << passed.err;
        EXPECT_EQ(LastRunOf(suite), QJsonDocument::fromJson(R"({"status": "passed", "failedTests": []})").object());
    }
}

} // namespace

namespace {

// Only what failed runs again, whole for a script that failed outside its tests; the others are
// not run, and what is not selected of a script shows as skipped. Once nothing failed, there is
// nothing to run again.
TEST(Rerun, LastFailedRunsOnlyWhatFailedInTheLastRun)
{
    for (const QStringList& way : {QStringList{"-j", "2"}, QStringList{"--in-process"}}) {
        SCOPED_TRACE(way.join(' ').toStdString());
        const Suite suite;
        const KovaRun failed = suite.Run(way + QStringList{"fails.js", "passes.js", "top.js"});
        EXPECT_EQ(failed.exitCode, 1) << failed.err;

        const KovaRun again = suite.Run(way + QStringList{"--last-failed"});
        EXPECT_EQ(again.exitCode, 1) << again.err;
        EXPECT_NE(again.err.find("kova-script: --last-failed: running 2 tests that failed in the last run, in 2 scripts\n"),
                  std::string::npos)
            << again.err;
        const JUnitFile report = suite.Report();
        QStringList cases;
        for (const JUnitSuite& script : report.suites)
            for (const JUnitCase& test : script.cases)
                cases << test.classname + " / " + test.name + " / " + test.Kind();
        EXPECT_EQ(cases, (QStringList{"fails.js / breaks / failure", "fails.js / after / skipped",
                                      "top.js / top.js / failure"}));

        // Mended, and given with a script that did not fail: only the mended test runs.
        suite.scratch.Write("fails.js", "test('breaks', function () {});\ntest('after', function () {});\n");
        const KovaRun mended = suite.Run(way + QStringList{"--last-failed", "fails.js", "passes.js"});
        EXPECT_EQ(mended.exitCode, 0) << mended.err;
        EXPECT_EQ(WithoutDurations(mended.out), "ok - fails.js \u203a breaks (ms)\n1 passed, 0 failed, 1 skipped\n");

        // That run passed: nothing is left to run again, and that is no failure.
        const KovaRun none = suite.Run(way + QStringList{"--last-failed"});
        EXPECT_EQ(none.exitCode, 0) << none.err;
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, "kova-script: --last-failed: no failed tests in the last run; nothing to run\n");
        // With scripts given, they all run.
        const KovaRun all = suite.Run(way + QStringList{"--last-failed", "passes.js", "passes-too.js"});
        EXPECT_EQ(all.exitCode, 0) << all.err;
        EXPECT_EQ(KindsOf(suite.Report()), (QStringList{"passed", "passed"}));
        EXPECT_EQ(all.err,
                  "kova-script: --last-failed: no failed tests in the last run; running every script given\n");
    }
}

TEST(Rerun, ALastRunFileThatIsNotValidIsAnErrorNamingIt)
{
    const struct {
        const char* name;
        QByteArray content;
        std::string cause;
    } cases[] = {
        {"not JSON", "{\"status\": \"failed\",", "not JSON: "},
        {"a status it does not know", "{\"status\": \"green\", \"failedTests\": []}",
         "\"status\" is not \"passed\", \"failed\" or \"interrupted\""},
        {"a test without its script", "{\"status\": \"failed\", \"failedTests\": [{\"test\": \"t\"}]}",
         "failedTests[0].script is not a script's name"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Suite suite;
        const KovaRun failed = suite.Run({"fails.js"});
        EXPECT_EQ(failed.exitCode, 1) << failed.err;
        suite.scratch.Write("kova-results/.last-run.json", row.content);
        const KovaRun run = suite.Run({"--last-failed", "fails.js"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const std::string start = "kova-script: the last-run file 'kova-results/.last-run.json' is not valid: " + row.cause;
        EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1) << run.err;
        // Nothing was cleared: the file and the earlier results are as they were.
        EXPECT_EQ(suite.scratch.Read("kova-results/.last-run.json"), row.content.toStdString());
    }
}

} // namespace
