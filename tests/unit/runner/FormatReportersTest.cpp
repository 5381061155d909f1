// The dot, TAP, github and json reporters: the exact text each writes for a table of runs, fed
// the events both ways they come (through InOrder, as from workers, and straight, as in-process),
// and the file each writes instead of standard output when given one.

#include "CapturedOutput.h"
#include "ChosenReporter.h"
#include "DotReporter.h"
#include "Fatal.h"
#include "GithubReporter.h"
#include "InOrder.h"
#include "JsonReporter.h"
#include "Output.h"
#include "TapReporter.h"
#include "Totals.h"

#include "snapshot/SnapshotJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KovaScript {
namespace {

// The last field is in seconds: 0.25 here is the durationMs of 250 in the JSON test.
TestResult Passed(const QString& name)
{
    return {name, true, QString(), 0.25};
}

// An empty type means an ordinary failure, which TAP writes as "failure" and JSON leaves as an
// empty string. The type "crash" makes the dot reporter print E instead of F.
TestResult Failed(const QString& name, const QString& message, const QString& type = QString())
{
    TestResult test{name, false, message, 0.5};
    test.errorType = type;
    return test;
}

// The second field, passed, is false here just as it is for a failure, and skipped alone tells the
// two apart. A reporter that looked at passed first would count this test as failed.
TestResult Skipped(const QString& name)
{
    TestResult test{name, false, QStringLiteral("not run: the run was interrupted"), 0};
    test.skipped = true;
    return test;
}

// One attempt of a script as a worker or the in-process path tells it: a test's end for each test
// that ran (the one named after the script is the script's own), then the script's end.
void Attempt(RunReporter& run, int index, const QString& script, std::vector<TestResult> tests, int attempt = 1,
             bool counts = true)
{
    run.ScriptBegins(index, script, attempt);
    // A skipped test did not run and so has no end of its own to tell; it appears in the list that
    // ScriptEnds carries and nowhere before.
    for (const TestResult& test : tests)
        if (!test.skipped)
            run.TestEnds(index, {test, attempt, test.name == script});
    // The list is moved here, after the loop has finished with it. ScriptEnds repeats the tests
    // already told one by one, so a reporter must not count them from both. A false counts marks
    // an attempt that a retry will replace.
    run.ScriptEnds(index, {script, std::move(tests), 1.0}, counts);
}

// The names run from t0 to t(count - 1), so they differ within one script.
std::vector<TestResult> Many(int count)
{
    std::vector<TestResult> tests;
    for (int index = 0; index < count; ++index)
        tests.push_back(Passed(QStringLiteral("t%1").arg(index)));
    return tests;
}

// One run and the exact text expected from each format. events sends what lies between RunBegins
// and RunEnds, which the tests send themselves. An empty tap means that TAP is not compared for
// that row.
struct RunCase {
    const char* name;
    int scripts;
    int maxAttempts;
    std::function<void(RunReporter&)> events;
    std::string dot;
    std::string tap;
    std::string github;
};

// The table is built on the first call and shared by the tests. The file test takes its row by
// index, Runs()[1], so a row inserted ahead of that one would change what it checks.
const std::vector<RunCase>& Runs()
{
    static const std::vector<RunCase> runs = {
        {"passed", 1, 1, [](RunReporter& run) { Attempt(run, 0, "a.js", {Passed("draws")}); }, ".\n1 passed, 0 failed\n",
         "TAP version 13\nok 1 - a.js \u203a draws\n1..1\n", "1 passed, 0 failed\n"},
        {"failed with a multi-line message, and one cut short", 1, 1,
         [](RunReporter& run) {
             // The first message ends in two line feeds, and no format shows them. The line feed
             // inside it is kept in three ways: dot indents the next line by four blanks, TAP
             // writes \n in a quoted string, and github writes %0A. The second test is of type
             // "crash", hence the E in "FE".
             Attempt(run, 0, "a.js",
                     {Failed("lines", "Expected 4 new Bodies, got 3\nExpected 0 new Faces, got 6\n\n"),
                      Failed("later", "the worker crashed (signal 11, SIGSEGV)", "crash")});
         },
         "FE\n"
         "not ok - a.js \u203a lines: Expected 4 new Bodies, got 3\n    Expected 0 new Faces, got 6\n"
         "not ok - a.js \u203a later: the worker crashed (signal 11, SIGSEGV)\n"
         "0 passed, 2 failed\n",
         "TAP version 13\n"
         "not ok 1 - a.js \u203a lines\n"
         "  ---\n  message: \"Expected 4 new Bodies, got 3\\nExpected 0 new Faces, got 6\"\n  type: \"failure\"\n  ...\n"
         "not ok 2 - a.js \u203a later\n"
         "  ---\n  message: \"the worker crashed (signal 11, SIGSEGV)\"\n  type: \"crash\"\n  ...\n"
         "1..2\n",
         "::error file=a.js,title=a.js \u203a lines::Expected 4 new Bodies, got 3%0AExpected 0 new Faces, got 6\n"
         "::error file=a.js,title=a.js \u203a later::the worker crashed (signal 11, SIGSEGV)\n"
         "0 passed, 2 failed\n"},
        {"skipped after an interrupt", 2, 1,
         [](RunReporter& run) {
             // The second script gets a ScriptEnds without a ScriptBegins, since it was not
             // started when the interrupt came. Its skipped test still takes a number in TAP, so
             // the plan reads 1..2.
             Attempt(run, 0, "a.js", {Passed("draws")});
             run.RunInterrupted(2);
             run.ScriptEnds(1, {"b.js", {Skipped("b.js")}, 0}, true);
         },
         ".S\n1 passed, 0 failed, 1 skipped\n",
         "TAP version 13\nok 1 - a.js \u203a draws\nok 2 - b.js # SKIP not run: the run was interrupted\n1..2\n",
         "1 passed, 0 failed, 1 skipped\n"},
        {"stopped by --max-failures", 2, 1,
         [](RunReporter& run) {
             // The reason for stopping comes last, after the skipped script. TAP writes it as a
             // comment line before its plan, while dot and github put it after their totals.
             Attempt(run, 0, "a.js", {Failed("draws", "no")});
             TestResult notRun = Skipped("b.js");
             notRun.message = QStringLiteral("not run: stopped after 1 failure (--max-failures 1)");
             run.ScriptEnds(1, {"b.js", {notRun}, 0}, true);
             run.RunStopped(QStringLiteral("stopped after 1 failure (--max-failures 1): 1 script not run"));
         },
         "FS\nnot ok - a.js \u203a draws: no\n0 passed, 1 failed, 1 skipped\n"
         "stopped after 1 failure (--max-failures 1): 1 script not run\n",
         "TAP version 13\nnot ok 1 - a.js \u203a draws\n  ---\n  message: \"no\"\n  type: \"failure\"\n  ...\n"
         "ok 2 - b.js # SKIP not run: stopped after 1 failure (--max-failures 1)\n"
         "# stopped after 1 failure (--max-failures 1): 1 script not run\n1..2\n",
         "::error file=a.js,title=a.js \u203a draws::no\n"
         "0 passed, 1 failed, 1 skipped\nstopped after 1 failure (--max-failures 1): 1 script not run\n"},
        {"flaky on a retry", 1, 2,
         [](RunReporter& run) {
             // The first attempt does not count, so its failure is not reported when it ends. It
             // comes back in earlierFailures of the second attempt, which makes the test flaky: it
             // counts as 1 passed, and github gives a warning instead of an error.
             Attempt(run, 0, "c.js", {Failed("again", "no")}, 1, false);
             TestResult again = Passed("again");
             again.earlierFailures = {{"no", "failure"}};
             Attempt(run, 0, "c.js", {again}, 2);
         },
         "\u00b1\nflaky: 1\n1 passed, 0 failed\n",
         "TAP version 13\nok 1 - c.js \u203a again\n"
         "  ---\n  retries: 1\n  earlierFailures:\n    - message: \"no\"\n      type: \"failure\"\n  ...\n1..1\n",
         "::warning file=c.js,title=c.js \u203a again::passed on retry 1; it failed before: no\n"
         "flaky: 1\n1 passed, 0 failed\n"},
        {"a script's own failing test gives its line", 2, 1,
         [](RunReporter& run) {
             // A test named after its script is shown by the script's name alone. The (d.js:3)
             // that ends its message gives github line=3; the message for e.js names no position,
             // so its annotation has no line.
             Attempt(run, 0, "d.js", {Passed("draws"), Failed("d.js", "ReferenceError: x is not defined (d.js:3)")});
             Attempt(run, 1, "e.js", {Failed("e.js", "the worker crashed (signal 6, SIGABRT)", "crash")});
         },
         ".FE\n"
         "not ok - d.js: ReferenceError: x is not defined (d.js:3)\n"
         "not ok - e.js: the worker crashed (signal 6, SIGABRT)\n"
         "1 passed, 2 failed\n",
         "TAP version 13\nok 1 - d.js \u203a draws\n"
         "not ok 2 - d.js\n  ---\n  message: \"ReferenceError: x is not defined (d.js:3)\"\n  type: \"failure\"\n  ...\n"
         "not ok 3 - e.js\n  ---\n  message: \"the worker crashed (signal 6, SIGABRT)\"\n  type: \"crash\"\n  ...\n"
         "1..3\n",
         "::error file=d.js,line=3,title=d.js::ReferenceError: x is not defined (d.js:3)\n"
         "::error file=e.js,title=e.js::the worker crashed (signal 6, SIGABRT)\n"
         "1 passed, 2 failed\n"},
        {"what each format must escape", 2, 1,
         [](RunReporter& run) {
             // TAP escapes the # and the backslash in a test's name and turns its line feed into a
             // blank. In github's message % becomes %25, the carriage return %0D and the line feed
             // %0A; the file and title also need %2C for a comma and %3A for a colon, which would
             // otherwise end the field.
             Attempt(run, 0, "odd, name:1.js", {Failed("50% #1 \\ two\nlines", "a \"b\" 100%\r\nc\td\x01")});
             // Code from -e is no file, so the annotation has a line but no file.
             Attempt(run, 1, "-e", {Failed("-e", "boom (-e:1)")});
         },
         "FF\n"
         // The list's own escapes: no control character but a message's line feeds and tabs.
         "not ok - odd, name:1.js \u203a 50% #1 \\ two\\nlines: a \"b\" 100%\\r\n    c\td\\x01\n"
         "not ok - -e: boom (-e:1)\n"
         "0 passed, 2 failed\n",
         "TAP version 13\n"
         "not ok 1 - odd, name:1.js \u203a 50% \\#1 \\\\ two lines\n"
         "  ---\n  message: \"a \\\"b\\\" 100%\\r\\nc\\td\\x01\"\n  type: \"failure\"\n  ...\n"
         "not ok 2 - -e\n  ---\n  message: \"boom (-e:1)\"\n  type: \"failure\"\n  ...\n"
         "1..2\n",
         "::error file=odd%2C name%3A1.js,title=odd%2C name%3A1.js \u203a 50%25 #1 \\ two%0Alines"
         "::a \"b\" 100%25%0D%0Ac\td\x01\n"
         "::error line=1,title=-e::boom (-e:1)\n"
         "0 passed, 2 failed\n"},
        {"a line feed after every 80 tests", 2, 1,
         [](RunReporter& run) {
             // The count runs on across scripts: 79 dots from a.js and the first from b.js fill
             // the line of 80, and the second from b.js starts a new one.
             Attempt(run, 0, "a.js", Many(79));
             Attempt(run, 1, "b.js", Many(2));
         },
         std::string(80, '.') + "\n.\n81 passed, 0 failed\n", std::string(), "81 passed, 0 failed\n"},
        {"exactly 80 tests end their line once", 1, 1, [](RunReporter& run) { Attempt(run, 0, "a.js", Many(80)); },
         std::string(80, '.') + "\n80 passed, 0 failed\n", std::string(), "80 passed, 0 failed\n"},
        {"no test at all", 0, 1, [](RunReporter&) {}, "0 passed, 0 failed\nno tests ran\n", "TAP version 13\n1..0\n",
         "0 passed, 0 failed\nno tests ran\n"},
    };
    return runs;
}

enum class Format { Dot, Tap, Github };

// TAP gets no totals, since its output ends in a plan and has no line of passed and failed. With
// no stream given, the text goes to standard output.
std::unique_ptr<RunReporter> Make(Format format, const Totals& totals, ReportStream out = {})
{
    switch (format) {
    case Format::Dot:
        return std::make_unique<DotReporter>(totals, std::move(out));
    case Format::Tap:
        return std::make_unique<TapReporter>(std::move(out));
    case Format::Github:
        return std::make_unique<GithubReporter>(totals, std::move(out));
    }
    // Each Format returns from the switch; this return covers the path the language leaves open
    // for other values of the enum.
    return nullptr;
}

// What the reporter writes to standard output for the run, through InOrder or straight.
std::string Shown(Format format, const RunCase& row, bool throughInOrder)
{
    // Declared first and so destroyed last: standard output stays redirected for as long as the
    // reporter lives.
    CapturedOutput captured;
    Totals totals;
    const std::unique_ptr<RunReporter> reporter = Make(format, totals);
    ReporterList list;
    // The totals join the list ahead of the reporter that holds a reference to them and prints
    // them at the end of the run.
    list.Add(totals);
    list.Add(*reporter);
    InOrder inOrder(list);
    // InOrder and ReporterList are different types, so one side is cast to their common base to
    // let the conditional pick a reference to either. InOrder passes its events on to the same
    // list.
    RunReporter& run = throughInOrder ? static_cast<RunReporter&>(inOrder) : list;
    run.RunBegins({row.scripts, 2, row.maxAttempts});
    row.events(run);
    run.RunEnds();
    // A format must not write to standard error, whatever the run held.
    EXPECT_EQ(captured.err, "");
    return captured.out;
}

TEST(FormatReporters, WriteExactlyTheirFormatForEachRun)
{
    for (const RunCase& row : Runs()) {
        for (const bool throughInOrder : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (throughInOrder ? ", through InOrder" : ", in process"));
            EXPECT_EQ(Shown(Format::Dot, row, throughInOrder), row.dot);
            if (!row.tap.empty()) {
                EXPECT_EQ(Shown(Format::Tap, row, throughInOrder), row.tap);
            }
            EXPECT_EQ(Shown(Format::Github, row, throughInOrder), row.github);
        }
    }
}

// Given a file, a reporter writes nothing to standard output and the same text, whole, at the end.
TEST(FormatReporters, AFileGetsTheSameTextAtTheEndOfTheRun)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The row with two failures, one with a message of several lines, where the three formats
    // differ most visibly.
    const RunCase& row = Runs()[1];
    for (const Format format : {Format::Dot, Format::Tap, Format::Github}) {
        // The enum's number gives each format a file name of its own in the shared folder, so the
        // check that the file does not exist yet is not upset by the format before.
        const QString path = folder.filePath(QStringLiteral("report-%1").arg(static_cast<int>(format)));
        CapturedOutput captured;
        Totals totals;
        const std::unique_ptr<RunReporter> reporter = Make(format, totals, ReportStream(path, "test"));
        ReporterList list;
        list.Add(totals);
        list.Add(*reporter);
        list.RunBegins({row.scripts, 1, row.maxAttempts});
        row.events(list);
        // By now the reporter has been told of both tests and the script's end, and the text must
        // still be held back; RunEnds is what writes it.
        EXPECT_FALSE(QFile::exists(path)) << "written before the run ended";
        list.RunEnds();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string written = file.readAll().toStdString();
        EXPECT_EQ(written, format == Format::Dot ? row.dot : format == Format::Tap ? row.tap : row.github);
        EXPECT_EQ(captured.out, "");
    }
}

TEST(FormatReporters, AFileThatCannotBeWrittenIsRefusedAtOnce)
{
    // /proc/version is a file on Linux, so nothing can be created beneath it, even by root. The
    // error has to come from MakeReporter, before a run has sent its first event.
    for (const char* name : {"list", "dot", "tap", "github", "json"}) {
        SCOPED_TRACE(name);
        Totals totals;
        try {
            MakeReporter({name, "/proc/version/cannot-be-here"}, totals);
            ADD_FAILURE() << "no error";
        } catch (const Fatal& error) {
            EXPECT_NE(std::string(error.what()).find("file '/proc/version/cannot-be-here': "), std::string::npos)
                << error.what();
        }
    }
    Totals totals;
    CapturedOutput captured;
    // Here the stream is used directly: it can be made and written to without an error, and Finish
    // is what throws. The text must not fall back to standard output.
    ReportStream unwritable("/proc/version/cannot-be-here", "TAP");
    unwritable.Write(std::string("TAP version 13\n"));
    EXPECT_THROW(unwritable.Finish(), Fatal);
    EXPECT_EQ(captured.out, "");
}

TEST(JsonReporter, HoldsEveryEventOfTheRunAsTheHtmlReportSeesIt)
{
    const Kova::Snapshot::ImageAttachment image{"front", "a.js.snapshots/front.png", "out/front-actual.png",
                                                "out/front-diff.png"};
    // Holds the whole run, RunBegins and RunEnds included, so that the same events can be sent
    // once through InOrder and once straight.
    const auto events = [&](RunReporter& run) {
        // In order: 3 scripts, 2 workers, at most 2 attempts, and shard 1 of 2, which the document
        // writes as "1/2".
        run.RunBegins({3, 2, 2, 1, 2});
        run.ScriptBegins(0, "a.js", 1);
        // Printed during an attempt that is retried, so it must not show: the expected output of
        // a.js is "printed\n" from the second attempt alone.
        run.Output(0, "first try\n");
        run.TestEnds(0, {Failed("front", "no"), 1, false});
        run.ScriptEnds(0, {"a.js", {Failed("front", "no")}, 1.0}, false);
        run.ScriptBegins(0, "a.js", 2);
        run.Output(0, "printed\n");
        run.ErrorLine(0, "a warning");
        // The two calls carry different things. This one has an image and no files, and becomes an
        // attachment of the test front; the next has a file and no image, and goes to the script's
        // updatedBaselines and to the count of updatedSnapshots.
        run.SnapshotKept(0, "front", {}, image);
        run.SnapshotKept(0, "side", {"a.js.snapshots/side.png"}, std::nullopt);
        run.TestEnds(0, {Failed("front", "1834 pixels differ"), 2, false});
        // Passed now but failed before, so its status is "flaky". The totals count it twice over,
        // as the 1 passed and as the 1 flaky.
        TestResult side = Passed("side");
        side.earlierFailures = {{"no", "failure"}};
        run.TestEnds(0, {side, 2, false});
        run.ScriptEnds(0, {"a.js", {Failed("front", "1834 pixels differ"), side}, 1.5}, true);
        run.Problem("kova-script: a worker failed between scripts: it exited with status 3");
        Attempt(run, 1, "b.js", {Failed("b.js", "the worker crashed (signal 11, SIGSEGV)", "crash")});
        // Signal 15 is SIGTERM, which the document gives by name. c.js, which follows, was not
        // begun and so has attempt 0.
        run.RunInterrupted(15);
        run.ScriptEnds(2, {"c.js", {Skipped("c.js")}, 0}, true);
        run.RunEnds();
    };
    // The raw string needs a delimiter of its own, because the text contains a closing parenthesis
    // followed by a quote, after SIGSEGV, which would end a plain one.
    const char* expected = R"json({
        "run": {"scripts": 3, "workers": 2, "maxAttempts": 2, "shard": "1/2"},
        "interrupted": "SIGTERM",
        "stopped": null,
        "problems": ["kova-script: a worker failed between scripts: it exited with status 3"],
        "scripts": [
            {"path": "a.js", "attempt": 2, "durationMs": 1500, "output": "printed\n", "errorLines": ["a warning"],
             "updatedBaselines": ["a.js.snapshots/side.png"],
             "tests": [
                {"name": "front", "status": "failed", "durationMs": 500, "message": "1834 pixels differ",
                 "errorType": "", "earlierFailures": [], "attachments": ["IMAGE"]},
                {"name": "side", "status": "flaky", "durationMs": 250, "message": "", "errorType": "",
                 "earlierFailures": [{"message": "no", "type": "failure"}], "attachments": []}]},
            {"path": "b.js", "attempt": 1, "durationMs": 1000, "output": "", "errorLines": [],
             "updatedBaselines": [],
             "tests": [
                {"name": "b.js", "status": "failed", "durationMs": 500,
                 "message": "the worker crashed (signal 11, SIGSEGV)", "errorType": "crash", "earlierFailures": [],
                 "attachments": []}]},
            {"path": "c.js", "attempt": 0, "durationMs": 0, "output": "", "errorLines": [], "updatedBaselines": [],
             "tests": [
                {"name": "c.js", "status": "skipped", "durationMs": 0, "message": "not run: the run was interrupted",
                 "errorType": "", "earlierFailures": [], "attachments": []}]}],
        "totals": {"passed": 1, "failed": 2, "skipped": 1, "flaky": 1, "updatedSnapshots": 1}
    })json";
    // A slip in the text above would make fromJson give an empty object, which the next line
    // catches before the comparison can mislead.
    QJsonObject wanted = QJsonDocument::fromJson(expected).object();
    ASSERT_FALSE(wanted.isEmpty());
    // The attachment is the HTML report's own form of it.
    QJsonArray scripts = wanted["scripts"].toArray();
    // Qt's JSON values are copies, so a change to an inner one does not reach the outer one. Each
    // level is taken out, changed and put back in turn: the attachment into front, front into
    // tests, tests into the script and the script into the document.
    QJsonObject first = scripts[0].toObject();
    QJsonArray tests = first["tests"].toArray();
    QJsonObject front = tests[0].toObject();
    front["attachments"] = QJsonArray{Kova::Snapshot::AttachmentToJson(image)};
    tests[0] = front;
    first["tests"] = tests;
    scripts[0] = first;
    wanted["scripts"] = scripts;

    for (const bool throughInOrder : {true, false}) {
        SCOPED_TRACE(throughInOrder ? "through InOrder" : "in process");
        CapturedOutput captured;
        Totals totals;
        // The default stream is standard output, which captured has already redirected.
        JsonReporter json(totals, ReportStream());
        ReporterList list;
        list.Add(totals);
        list.Add(json);
        InOrder inOrder(list);
        events(throughInOrder ? static_cast<RunReporter&>(inOrder) : list);

        // The whole of standard output is parsed as one document, so a stray line before or after
        // it would fail the check below.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(captured.out));
        ASSERT_TRUE(document.isObject()) << captured.out;
        QJsonObject written = document.object();
        // The run's own time is the one figure the test cannot know.
        ASSERT_TRUE(written["durationMs"].isDouble()) << captured.out;
        EXPECT_GE(written["durationMs"].toDouble(), 0);
        // Removes the run's own figure at the top level. The durations of scripts and tests are
        // still compared, as they come from the seconds in the events: 1.5 gives 1500.
        written.remove("durationMs");
        EXPECT_EQ(written, wanted) << captured.out;
    }
}

} // namespace
} // namespace KovaScript
