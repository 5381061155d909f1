// --junit: the results as JUnit XML that CI readers accept (xmllint, junitparser), one suite per
// script, written whole on every path a run can take.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"
#include "tests/support/DeviceNode.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QStringList BothPlugins = {"--plugin", KOVA_PLUGIN_LIBRARY, "--plugin", KOVA_FAULT_PLUGIN};

// The worker's end in a crash: a signal, or in the sanitizer build the exit status of its report.
const QRegularExpression CrashText("^the worker (crashed \\(signal 11, SIGSEGV\\)|stopped with exit status [0-9]+)$");

struct SuiteCounts {
    int tests;
    int failures;
    int errors;
};

TEST(JUnit, SuitesCountPassesFailuresAndErrorsAndKeepEveryCharacter)
{
    ScratchDir scratch;
    const QString mixed = scratch.Write(
        "mixed.js",
        "test('passes', function () {});\n"
        "test('takes a while', function () { Fault.Sleep(30); });\n"
        "test('smile \\uD83D\\uDE00 ]]> <b>&amp;</b> \\'quoted\\'', function () {});\n"
        "test('fails', function () {\n"
        "    throw new Error('expected <1> & got \"2\"\\nsecond line\\u0001 ]]> \\uD83D\\uDE03 lone \\uD800.');\n"
        "});\n");
    const QString twoFailures = scratch.Write("two-failures.js",
                                              "test('one fails', function () { throw new Error('first'); });\n"
                                              "test('one passes', function () {});\n"
                                              "test('another fails', function () { throw 'second'; });\n");
    const QString crashing = scratch.Write("crashing.js",
                                           "test('before one', function () {});\n"
                                           "test('before two', function () {});\n"
                                           "test('crashes', function () { Fault.Crash(); });\n"
                                           "test('never runs', function () {});\n");
    const QString withoutTests = scratch.Write("without-tests.js", "print('plain');\n");
    const QString uncaught = scratch.Write("uncaught.js", "test('runs', function () {});\nnope();\n");
    const QString junit = scratch.Path("results.xml");

    QStringList arguments = BothPlugins;
    arguments << "--junit" << junit << mixed << twoFailures << crashing << withoutTests << uncaught;
    const KovaRun run = RunKova(arguments);
    EXPECT_EQ(run.exitCode, 1);
    // The counts, then a line for each failure, in the order of the scripts.
    const QStringList lines = Lines(run.out);
    ASSERT_GE(lines.size(), 6) << run.out;
    EXPECT_EQ(lines[lines.size() - 6].toStdString(), "8 passed, 5 failed");
    EXPECT_TRUE(lines[lines.size() - 5].startsWith("FAILED " + mixed + ":5 \u203a fails: expected <1> & got \"2\""))
        << run.out;
    EXPECT_EQ(lines[lines.size() - 4], "FAILED " + twoFailures + ":1 \u203a one fails: first");
    EXPECT_EQ(lines[lines.size() - 3], "FAILED " + twoFailures + " \u203a another fails: second");
    EXPECT_TRUE(QRegularExpression("^FAILED " + QRegularExpression::escape(crashing + " \u203a crashes: ") +
                                   CrashText.pattern().mid(1))
                    .match(lines[lines.size() - 2])
                    .hasMatch())
        << run.out;
    EXPECT_EQ(lines[lines.size() - 1],
              "FAILED " + uncaught + ": ReferenceError: nope is not defined (" + uncaught + ":2)");

    const JUnitFile report = ReadJUnitFile(junit);
    ASSERT_TRUE(report.read);
    EXPECT_EQ(report.tests, 13);
    EXPECT_EQ(report.failures, 4);
    EXPECT_EQ(report.errors, 1);
    EXPECT_EQ(report.skipped, 0);
    ASSERT_EQ(report.suites.size(), 5u);

    const QString scriptNames[] = {mixed, twoFailures, crashing, withoutTests, uncaught};
    const SuiteCounts counts[] = {{4, 1, 0}, {3, 2, 0}, {3, 0, 1}, {1, 0, 0}, {2, 1, 0}};
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(scriptNames[index].toStdString());
        EXPECT_EQ(report.suites[index].name, scriptNames[index]);
        EXPECT_EQ(report.suites[index].tests, counts[index].tests);
        EXPECT_EQ(report.suites[index].failures, counts[index].failures);
        EXPECT_EQ(report.suites[index].errors, counts[index].errors);
        for (const JUnitCase& test : report.suites[index].cases)
            EXPECT_EQ(test.classname, scriptNames[index]);
    }

    const JUnitSuite& first = report.suites[0];
    ASSERT_EQ(first.cases.size(), 4u);
    EXPECT_EQ(first.cases[0].Kind(), "passed");
    // Times are measured, not made up: the sleeping test took its 30 ms.
    EXPECT_GE(first.cases[1].time, 0.029);
    EXPECT_GT(first.time, 0.0);
    EXPECT_EQ(first.cases[2].name, QString::fromUtf8("smile \xF0\x9F\x98\x80 ]]> <b>&amp;</b> 'quoted'"));
    EXPECT_EQ(first.cases[3].Kind(), "failure");
    // A control character or a lone surrogate has no place in XML; each arrives as a replacement
    // character, and everything else as it was.
    const QString expected =
        QString::fromUtf8("expected <1> & got \"2\"\nsecond line\xEF\xBF\xBD ]]> \xF0\x9F\x98\x83 lone \xEF\xBF\xBD.");
    EXPECT_EQ(first.cases[3].Message().toStdString(), expected.toStdString());
    // The text goes on with where the test failed and the lines around it.
    EXPECT_EQ(first.cases[3].results[0].text.toStdString(),
              (expected + "\nat " + mixed + ":5\n"
                          "  4 | test('fails', function () {\n"
                          "> 5 |     throw new Error('expected <1> & got \"2\"\\nsecond line\\u0001 ]]> \\uD83D\\uDE03 lone "
                          "\\uD800.');\n"
                          "  6 | });\n")
                  .toStdString());

    const JUnitSuite& second = report.suites[1];
    ASSERT_EQ(second.cases.size(), 3u);
    EXPECT_EQ(second.cases[0].Message(), "first");
    EXPECT_EQ(second.cases[1].Kind(), "passed");
    EXPECT_EQ(second.cases[2].Message(), "second");

    // The crash costs the test that was running; the one after it never ran and is not counted.
    const JUnitSuite& third = report.suites[2];
    ASSERT_EQ(third.cases.size(), 3u);
    EXPECT_EQ(third.cases[2].name, "crashes");
    EXPECT_EQ(third.cases[2].Kind(), "error");
    EXPECT_TRUE(CrashText.match(third.cases[2].Message()).hasMatch()) << third.cases[2].Message().toStdString();

    const JUnitSuite& fourth = report.suites[3];
    ASSERT_EQ(fourth.cases.size(), 1u);
    EXPECT_EQ(fourth.cases[0].name, withoutTests);
    EXPECT_EQ(fourth.cases[0].Kind(), "passed");

    const JUnitSuite& fifth = report.suites[4];
    ASSERT_EQ(fifth.cases.size(), 2u);
    EXPECT_EQ(fifth.cases[0].name, "runs");
    EXPECT_EQ(fifth.cases[1].name, uncaught);
    EXPECT_EQ(fifth.cases[1].Kind(), "failure");
    EXPECT_EQ(fifth.cases[1].Message(), "ReferenceError: nope is not defined (" + uncaught + ":2)");
}

TEST(JUnit, UnwritableReportIsAStartFailure)
{
    const KovaRun run = RunKova({"--junit", "/nonexistent/folder/results.xml", "-e", "print('not run')"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err).size(), 1);
    EXPECT_NE(run.err.find("/nonexistent/folder/results.xml"), std::string::npos) << run.err;
}

struct StartFailureCase {
    const char* name;
    QStringList arguments;
    QString mention;
};

// A run that stops before any script still leaves a whole report, replacing the earlier one:
// one suite whose one test case's <error> says why.
TEST(JUnit, RunThatCannotStartWritesOneErrorCase)
{
    const StartFailureCase cases[] = {
        {"missing script file", {"/nonexistent/check.js"}, "cannot read script '/nonexistent/check.js'"},
        {"plug-in that cannot be loaded", {"--plugin", "/nonexistent/libKovaNothing.so", "-e", "print(1)"},
         "/nonexistent/libKovaNothing.so"},
        {"scene that cannot be loaded", {"--scene", "/nonexistent/part.obj", "-e", "print(1)"},
         "cannot load scene '/nonexistent/part.obj'"},
        {"first worker over the memory limit before any script", {"--memory-limit", "1", "-e", "print(1)"},
         "a worker used more than 1 MB of memory (--memory-limit 1) before it ran any script"},
        // Workers that start together all open the scene, or all go over the limit: the run still
        // stops once, with one message.
        {"scene that cannot be loaded, four workers", {"-j", "4", "--scene", "/nonexistent/part.obj", "{four}"},
         "cannot load scene '/nonexistent/part.obj'"},
        {"four workers over the memory limit", {"-j", "4", "--memory-limit", "1", "{four}"},
         "a worker used more than 1 MB of memory (--memory-limit 1) before it ran any script"},
        // A FIFO that nobody writes would block a reader for ever: it is refused before anything
        // reads it, however long the time limit.
        {"scene that is a FIFO", {"--timeout", "2", "--scene", "{fifo}", "-e", "print(1)"},
         "kova-script: cannot load scene '{fifo}': not a regular file (a FIFO)"},
    };
    for (const StartFailureCase& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        const QString junit = scratch.Write("results.xml", "an earlier report");
        const QString fifo = scratch.Path("never-written.obj");
        ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QStringList arguments;
        for (const QString& argument : row.arguments) {
            if (argument != "{four}") {
                arguments << QString(argument).replace("{fifo}", fifo);
                continue;
            }
            for (const char* name : {"a.js", "b.js", "c.js", "d.js"})
                arguments << scratch.Write(name, "Viewer.Display();\n");
        }
        const QString mention = QString(row.mention).replace("{fifo}", fifo);
        const KovaRun run = RunKova(QStringList{"--junit", junit} + arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(Lines(run.err).size(), 1) << run.err;
        EXPECT_TRUE(QString::fromStdString(run.err).contains(mention)) << run.err;

        const JUnitFile report = ReadJUnitFile(junit);
        ASSERT_EQ(report.suites.size(), 1u);
        ASSERT_EQ(report.suites[0].cases.size(), 1u);
        EXPECT_EQ(report.errors, 1);
        EXPECT_EQ(report.suites[0].cases[0].Kind(), "error");
        EXPECT_TRUE(report.suites[0].cases[0].Message().contains(QString(mention).remove("kova-script: ")))
            << report.suites[0].cases[0].Message().toStdString();
    }
}

TEST(JUnit, DeviceTargetIsWrittenDirectly)
{
    ScratchDir scratch;
    const KovaTest::DeviceNode null = KovaTest::MakeNullDevice(QFile::encodeName(scratch.Path("")).toStdString());
    if (!null.Made())
        GTEST_SKIP() << null.unavailable;
    const KovaRun run = RunKova({"--junit", QFile::decodeName(null.path.c_str()), "-e", "print(1)"});
    EXPECT_EQ(run.out, "1\n1 passed, 0 failed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(null.IsIntact());
}

} // namespace
