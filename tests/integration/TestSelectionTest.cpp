// Which tests a run runs: chosen by title (-g, --grep-invert), declared skipped, fixme, only or
// expected to fail, listed without running, and a run that runs none. Each through the binary,
// in workers and in process, with the JUnit file read back.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <map>

namespace {

// Each test's JUnit kind ("passed", "failure", "skipped", ...) by "suite › case".
std::map<QString, QString> Kinds(const JUnitFile& report)
{
    std::map<QString, QString> kinds;
    for (const JUnitSuite& suite : report.suites)
        for (const JUnitCase& test : suite.cases)
            kinds[suite.name + QStringLiteral(" \u203a ") + test.name] = test.Kind();
    return kinds;
}

const char* const Parts =
    "test('loads the part', function () { print('loads'); });\n"
    "test('counts bodies', function () { print('counts'); });\n"
    "test.skip('draws edges', function () { print('never'); });\n"
    "test.fixme('measures holes', function () { print('never'); });\n"
    "test.fail('knows its bug', function () { throw new Error('still there'); });\n";

const char* const Views = "test('turns the view', function () { print('turns'); });\n";

struct SelectionRow {
    const char* what;
    QStringList options;
    int exitCode;
    const char* out;
    std::map<QString, QString> kinds;
};

TEST(TestSelection, TitlesSkipsAndExpectedFailuresChooseWhatRuns)
{
    ScratchDir scratch;
    scratch.Write("parts.js", Parts);
    scratch.Write("views.js", Views);
    const std::vector<SelectionRow> rows = {
        {"everything",
         {},
         0,
         "loads\nok - parts.js \u203a loads the part (ms)\ncounts\nok - parts.js \u203a counts bodies (ms)\n"
         "ok - parts.js:3 \u203a draws edges # SKIP test.skip\nok - parts.js:4 \u203a measures holes # SKIP test.fixme\n"
         "ok - parts.js \u203a knows its bug (ms, failed as expected)\nturns\nok - views.js \u203a turns the view (ms)\n"
         "4 passed, 0 failed, 2 skipped\n",
         {{"parts.js \u203a loads the part", "passed"},
          {"parts.js \u203a counts bodies", "passed"},
          {"parts.js \u203a draws edges", "skipped"},
          {"parts.js \u203a measures holes", "skipped"},
          {"parts.js \u203a knows its bug", "passed"},
          {"views.js \u203a turns the view", "passed"}}},
        {"-g over script and test",
         {"-g", "parts\\.js \u203a (loads|counts)"},
         0,
         "loads\nok - parts.js \u203a loads the part (ms)\ncounts\nok - parts.js \u203a counts bodies (ms)\n"
         "2 passed, 0 failed, 4 skipped\n",
         {{"parts.js \u203a loads the part", "passed"},
          {"parts.js \u203a counts bodies", "passed"},
          {"parts.js \u203a draws edges", "skipped"},
          {"parts.js \u203a measures holes", "skipped"},
          {"parts.js \u203a knows its bug", "skipped"},
          {"views.js \u203a turns the view", "skipped"}}},
        {"two -g are either, --grep-invert takes away",
         {"--grep", "view", "-g", "^parts", "--grep-invert", "bodies|bug"},
         0,
         "loads\nok - parts.js \u203a loads the part (ms)\nok - parts.js:3 \u203a draws edges # SKIP test.skip\n"
         "ok - parts.js:4 \u203a measures holes # SKIP test.fixme\nturns\nok - views.js \u203a turns the view (ms)\n"
         "2 passed, 0 failed, 4 skipped\n",
         {{"parts.js \u203a loads the part", "passed"},
          {"parts.js \u203a counts bodies", "skipped"},
          {"parts.js \u203a draws edges", "skipped"},
          {"parts.js \u203a measures holes", "skipped"},
          {"parts.js \u203a knows its bug", "skipped"},
          {"views.js \u203a turns the view", "passed"}}},
        {"nothing matches",
         {"-g", "no such test"},
         1,
         "0 passed, 0 failed, 6 skipped\nno tests ran\n",
         {}},
        {"nothing matches, and that may pass",
         {"-g", "no such test", "--pass-with-no-tests"},
         0,
         "0 passed, 0 failed, 6 skipped\nno tests ran\n",
         {}},
    };
    for (const QStringList& way : {QStringList{}, QStringList{"-j", "2"}, QStringList{"--in-process"}}) {
        for (const SelectionRow& row : rows) {
            SCOPED_TRACE(row.what + (" " + way.join(' ')).toStdString());
            const QString junit = scratch.Path("results.xml");
            const KovaRun run = RunKova(way + row.options + QStringList{"--junit", junit, "parts.js", "views.js"},
                                        QByteArray(), scratch.Path("."));
            EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
            EXPECT_EQ(run.err, "");
            // With -j the scripts' lines come as they end; each script's own lines keep their order.
            if (way.isEmpty() || way.first() != "-j") {
                EXPECT_EQ(WithoutDurations(run.out), row.out);
            }
            const JUnitFile report = ReadJUnitFile(junit);
            ASSERT_TRUE(report.read);
            if (!row.kinds.empty()) {
                EXPECT_EQ(Kinds(report), row.kinds);
            }
            // Every declared test is in the file, whether it ran or not.
            EXPECT_EQ(report.tests, 6);
        }
    }
}

TEST(TestSelection, OnlyNarrowsTheWholeRunUnlessForbidden)
{
    ScratchDir scratch;
    scratch.Write("parts.js", Parts);
    scratch.Write("focus.js",
                  "test('wide', function () { print('wide'); });\n"
                  "test.only('narrow', function () { print('narrow'); });\n");
    // Only a mention: a script whose text names test.only without calling it narrows nothing.
    scratch.Write("mention.js", "// test.only is for debugging\ntest('mentioned', function () {});\n");
    for (const QStringList& way : {QStringList{}, QStringList{"-j", "3"}, QStringList{"--in-process"}}) {
        SCOPED_TRACE(way.join(' ').toStdString());
        const QString junit = scratch.Path("results.xml");
        const KovaRun focused =
            RunKova(way + QStringList{"--junit", junit, "parts.js", "focus.js"}, QByteArray(), scratch.Path("."));
        EXPECT_EQ(focused.exitCode, 0) << focused.err;
        EXPECT_EQ(WithoutDurations(focused.out), "narrow\nok - focus.js \u203a narrow (ms)\n1 passed, 0 failed, 6 skipped\n");
        const JUnitFile report = ReadJUnitFile(junit);
        EXPECT_EQ(report.tests, 7);
        EXPECT_EQ(report.skipped, 6);

        const KovaRun mentioned = RunKova(way + QStringList{"mention.js"}, QByteArray(), scratch.Path("."));
        EXPECT_EQ(WithoutDurations(mentioned.out), "ok - mention.js \u203a mentioned (ms)\n1 passed, 0 failed\n");

        const KovaRun forbidden = RunKova(way + QStringList{"--forbid-only", "--junit", junit, "parts.js", "focus.js"},
                                          QByteArray(), scratch.Path("."));
        EXPECT_EQ(forbidden.exitCode, 1);
        EXPECT_NE(WithoutDurations(forbidden.out)
                      .find("not ok - focus.js:2 \u203a narrow: test.only is not allowed with --forbid-only\n"),
                  std::string::npos)
            << forbidden.out;
        EXPECT_NE(forbidden.out.find("wide\nok - focus.js \u203a wide"), std::string::npos) << forbidden.out;
        const JUnitFile forbiddenReport = ReadJUnitFile(junit);
        EXPECT_EQ(forbiddenReport.failures, 1);
    }
}

TEST(TestSelection, ListTestsNamesEveryTestAndRunsNone)
{
    ScratchDir scratch;
    scratch.Write("parts.js", QByteArray("print('top level');\n") + Parts);
    scratch.Write("views.js", Views);
    scratch.Write("plain.js", "print('no tests here');\n");
    for (const QStringList& way : {QStringList{}, QStringList{"-j", "3"}, QStringList{"--in-process"}}) {
        SCOPED_TRACE(way.join(' ').toStdString());
        const KovaRun run = RunKova(way + QStringList{"--list-tests", "parts.js", "plain.js", "views.js", "-e",
                                                      "test('typed in', function () { throw 1; })"},
                                    QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // A script's top level runs, no test body does; what the scripts print is left out, so
        // that the list is only tests, in the order of the scripts whatever order their workers
        // end in.
        EXPECT_EQ(run.out,
                  "parts.js:2 \u203a loads the part\nparts.js:3 \u203a counts bodies\nparts.js:4 \u203a draws edges\n"
                  "parts.js:5 \u203a measures holes\nparts.js:6 \u203a knows its bug\n"
                  "views.js:1 \u203a turns the view\n"
                  "-e:1 \u203a typed in\n");
        EXPECT_FALSE(QFileInfo::exists(scratch.Path("kova-results")));
    }
    // A script that fails while it is listed fails the listing, on standard error.
    const KovaRun broken = RunKova({"--list-tests", "-e", "test('a', function () {});\nnope();"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, "-e:1 \u203a a\n");
    EXPECT_EQ(broken.err, "-e:2: ReferenceError: nope is not defined\n");
}

TEST(TestSelection, ARunOfNoTestsAndATestNamedTwiceFail)
{
    struct Row {
        const char* what;
        QStringList arguments;
        int exitCode;
        const char* out;
    };
    const std::vector<Row> rows = {
        {"an empty script", {"-e", "  // nothing yet\n"}, 1, "0 passed, 0 failed, 1 skipped\nno tests ran\n"},
        {"an empty script allowed", {"--pass-with-no-tests", "-e", ""}, 0,
         "0 passed, 0 failed, 1 skipped\nno tests ran\n"},
        {"a script that checks without test()", {"-e", "Debug.testRenderPerformance()"}, 0, ""},
        {"only skipped tests", {"-e", "test.skip('later', function () {})"}, 1,
         "ok - later # SKIP test.skip\n0 passed, 0 failed, 1 skipped\nno tests ran\n"},
        {"a name twice", {"-e", "test('same', function () {});\n\ntest('same', function () {});"}, 1,
         "ok - same (ms)\n"
         "not ok - -e: the test name 'same' is used twice in this script: lines 1 and 3 (-e:3)\n"
         "      2 |\n"
         "    > 3 | test('same', function () {});\n"
         "1 passed, 1 failed\n"
         "FAILED -e: the test name 'same' is used twice in this script: lines 1 and 3 (-e:3)\n"},
    };
    for (const QStringList& way : {QStringList{}, QStringList{"--in-process"}}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what + (" " + way.join(' ')).toStdString());
            const KovaRun run = RunKova(way + row.arguments);
            EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
            if (*row.out != '\0') {
                EXPECT_EQ(WithoutDurations(run.out), row.out);
            }
        }
    }
}

} // namespace
