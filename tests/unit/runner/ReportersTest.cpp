// The results stream's stages and the terminal reporter: events of scripts run at once come out
// in the order of the scripts, a retried attempt leaves nothing, an interrupt passes on what
// finished; the terminal shows each test's line, the baselines after it, and the closing lines.

#include "CapturedOutput.h"
#include "AsTheyEnd.h"
#include "InOrder.h"
#include "ProgressLine.h"
#include "Output.h"
#include "SnapshotFiles.h"
#include "StandardErrorLines.h"
#include "TerminalReporter.h"
#include "Totals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace KovaScript {
namespace {

// Writes each event it hears as one short line.
class Recorder : public RunReporter {
public:
    // The script's name is dropped and its index kept, so the expected lists tell scripts apart by
    // number alone.
    void ScriptBegins(int script, const QString&, int attempt) override
    {
        Add(script, "begin attempt " + std::to_string(attempt));
    }
    void Output(int script, const std::string& text) override { Add(script, "out " + text); }
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>&) override
    {
        // Of the updated baselines only the count is kept, so "kept t 0" is a snapshot event that
        // updated none.
        Add(script, "kept " + test.toStdString() + " " + std::to_string(updated.size()));
    }
    void TestEnds(int script, const TestEnd& end) override
    {
        Add(script, (end.result.passed ? "ok " : "not ok ") + end.result.name.toStdString());
    }
    void ScriptEnds(int script, const ScriptResult&, bool counts) override
    {
        // An attempt that does not count gets a text of its own. No expected list holds "end,
        // again", so a stage that lets such an end through fails the comparison.
        Add(script, counts ? "end" : "end, again");
    }
    // Problems and interrupts belong to the run, not to a script, so they bypass Add and carry no
    // index.
    void Problem(const QString& line) override { events.push_back("problem " + line.toStdString()); }
    void RunInterrupted(int signal) override { events.push_back("interrupted " + std::to_string(signal)); }

    // In order of arrival. The tests compare the whole list, so an extra, missing or misplaced
    // event fails them.
    std::vector<std::string> events;

private:
    void Add(int script, const std::string& what) { events.push_back(std::to_string(script) + ": " + what); }
};

// Sets just the title and the verdict. Tests that need an attempt number, a message or the
// script's own case set those on the returned value.
TestEnd Ended(const char* name, bool passed)
{
    TestEnd end;
    end.result.name = QString::fromLatin1(name);
    end.result.passed = passed;
    return end;
}

// One row for either ordering stage: the calls made to the stage, and what the Recorder behind it
// must have heard. RunBegins is not part of the calls; the test makes it first, from scripts and
// maxAttempts.
struct OrderCase {
    const char* name;
    int scripts;
    int maxAttempts;
    std::function<void(RunReporter&)> events;
    std::vector<std::string> expected;
};

TEST(InOrder, ScriptsComeOutInTheirOrderAndOnlyTheAttemptThatCounts)
{
    const OrderCase cases[] = {
        {"a later script that ends first waits for the earlier one",
         2, 1,
         [](RunReporter& run) {
             // With one attempt allowed, this one is the last, so script 0 streams from its first
             // event while script 1 is held.
             run.ScriptBegins(0, "a.js", 1);
             run.ScriptBegins(1, "b.js", 1);
             run.Output(1, "b1");
             run.Output(0, "a1");
             // Script 1 is complete here but still waits: its begin, output and end come out
             // together after "0: end".
             run.ScriptEnds(1, {}, true);
             run.Output(0, "a2");
             run.ScriptEnds(0, {}, true);
         },
         {"0: begin attempt 1", "0: out a1", "0: out a2", "0: end", "1: begin attempt 1", "1: out b1", "1: end"}},
        {"a retried attempt shows nothing of itself",
         1, 2,
         [](RunReporter& run) {
             run.ScriptBegins(0, "a.js", 1);
             run.Output(0, "first try");
             run.TestEnds(0, Ended("t", false));
             // The attempt does not count, so its begin, output and failed test are thrown away
             // together. The expected list starts at attempt 2.
             run.ScriptEnds(0, {}, false);
             run.ScriptBegins(0, "a.js", 2);
             run.Output(0, "second try");
             run.TestEnds(0, Ended("t", true));
             run.ScriptEnds(0, {}, true);
         },
         {"0: begin attempt 2", "0: out second try", "0: ok t", "0: end"}},
        {"an interrupt passes on what finished and drops what did not",
         3, 1,
         [](RunReporter& run) {
             run.ScriptBegins(0, "a.js", 1);
             run.ScriptBegins(1, "b.js", 1);
             run.ScriptBegins(2, "c.js", 1);
             run.Output(0, "a1");
             run.Output(2, "c1");
             // Script 2 has finished, yet stays held because script 1 before it has not.
             run.ScriptEnds(2, {}, true);
             run.Output(1, "b1");
             // Three states meet here. Script 0 was streaming, so its events are already out;
             // script 2 had ended, so it is passed on after the interrupt line; script 1 was held
             // and unfinished, so its begin and "b1" are dropped.
             run.RunInterrupted(2);
             // An end that arrives after the interrupt goes straight through, which is why "1:
             // end" stands in the list without a begin.
             run.ScriptEnds(1, {}, true);
         },
         {"0: begin attempt 1", "0: out a1", "interrupted 2", "2: begin attempt 1", "2: out c1", "2: end", "1: end"}},
        {"a problem of the run is told at once",
         2, 1,
         [](RunReporter& run) {
             // Script 1 starts first and is held all the same: the order is that of the indexes,
             // not of the starts.
             run.ScriptBegins(1, "b.js", 1);
             run.Output(1, "b1");
             run.Problem("kova-script: a worker failed between scripts");
             run.ScriptBegins(0, "a.js", 1);
             run.ScriptEnds(0, {}, true);
             run.ScriptEnds(1, {}, true);
         },
         {"problem kova-script: a worker failed between scripts", "0: begin attempt 1", "0: end", "1: begin attempt 1",
          "1: out b1", "1: end"}},
    };
    for (const OrderCase& row : cases) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        InOrder order(recorder);
        // The stage needs this call before any event: maxAttempts tells it whether an attempt may
        // still be retried and must be held.
        order.RunBegins({row.scripts, 2, row.maxAttempts});
        row.events(order);
        EXPECT_EQ(recorder.events, row.expected);
    }
}

// The earliest unfinished script on its last attempt streams as it runs; one that may still be
// retried is held until it ends.
TEST(InOrder, TheFirstScriptStreamsOnlyOnItsLastAttempt)
{
    Recorder recorder;
    InOrder order(recorder);
    order.RunBegins({1, 1, 2});
    order.ScriptBegins(0, "a.js", 1);
    order.Output(0, "held");
    // Even the begin is held back, not just the output, since a retry would make it wrong to have
    // shown this attempt.
    EXPECT_TRUE(recorder.events.empty());
    order.ScriptEnds(0, {}, false);
    order.ScriptBegins(0, "a.js", 2);
    order.Output(0, "live");
    // Checked before the script ends, so the events must have come through live and not in a batch
    // at the end.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"0: begin attempt 2", "0: out live"}));
}

TEST(AsTheyEnd, EachScriptComesOutWholeAsItEndsAndTheFirstStartedStreams)
{
    const OrderCase cases[] = {
        {"a later script that ends first is not held up by a hanging one",
         3, 1,
         [](RunReporter& run) {
             run.ScriptBegins(0, "hangs.js", 1);
             run.ScriptBegins(1, "b.js", 1);
             run.Output(0, "a1");
             run.Output(1, "b1");
             // Where InOrder would keep script 1 until script 0 ends, here its three events come
             // out at once as a block, between "a1" and "a2" of the script that is streaming.
             run.ScriptEnds(1, {}, true);
             run.ScriptBegins(2, "c.js", 1);
             run.Output(2, "c1");
             run.ScriptEnds(2, {}, true);
             run.Output(0, "a2");
             run.ScriptEnds(0, {}, true);
         },
         {"0: begin attempt 1", "0: out a1", "1: begin attempt 1", "1: out b1", "1: end", "2: begin attempt 1",
          "2: out c1", "2: end", "0: out a2", "0: end"}},
        {"when the streaming script ends, the next started one streams",
         2, 1,
         [](RunReporter& run) {
             run.ScriptBegins(0, "a.js", 1);
             run.ScriptBegins(1, "b.js", 1);
             run.Output(1, "b1");
             // Script 1 now takes over the streaming. Its held begin and "b1" must come out before
             // "b2", or its events would be out of order.
             run.ScriptEnds(0, {}, true);
             run.Output(1, "b2");
             run.ScriptEnds(1, {}, true);
         },
         {"0: begin attempt 1", "0: end", "1: begin attempt 1", "1: out b1", "1: out b2", "1: end"}},
        {"a retried attempt shows nothing of itself",
         2, 2,
         [](RunReporter& run) {
             run.ScriptBegins(0, "a.js", 1);
             run.Output(0, "first try");
             // Script 0 started first but was on attempt 1 of 2, so it was held and can now be
             // dropped without trace. Script 1 then comes out before the retry begins.
             run.ScriptEnds(0, {}, false);
             run.ScriptBegins(1, "b.js", 1);
             run.ScriptEnds(1, {}, true);
             run.ScriptBegins(0, "a.js", 2);
             run.Output(0, "second try");
             run.ScriptEnds(0, {}, true);
         },
         {"1: begin attempt 1", "1: end", "0: begin attempt 2", "0: out second try", "0: end"}},
        {"an interrupt drops what did not end",
         2, 1,
         [](RunReporter& run) {
             run.ScriptBegins(0, "a.js", 1);
             run.ScriptBegins(1, "b.js", 1);
             run.Output(1, "b1");
             // "b1" was held and is lost; the begin of script 0 had already streamed and stays.
             run.RunInterrupted(15);
             run.ScriptEnds(1, {}, true);
         },
         {"0: begin attempt 1", "interrupted 15", "1: end"}},
    };
    for (const OrderCase& row : cases) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        AsTheyEnd stage(recorder);
        stage.RunBegins({row.scripts, 2, row.maxAttempts});
        row.events(stage);
        EXPECT_EQ(recorder.events, row.expected);
    }
}

TEST(ProgressLine, SaysHowFarTheRunIsAndWhatRuns)
{
    ProgressLine progress;
    progress.RunBegins({4, 2, 1});
    EXPECT_EQ(progress.Text(80).toStdString(), "[0/4]");
    progress.ScriptBegins(0, "checks/x.js", 1);
    // The escape byte in the name must come out as "?", so that a script's name cannot send the
    // terminal a colour or cursor sequence.
    progress.ScriptBegins(1, "checks/y\x1b[31m.js", 1);
    EXPECT_EQ(progress.Text(80).toStdString(), "[0/4] \u00b7 running checks/x.js, checks/y?[31m.js");
    ScriptResult failed{"checks/x.js", {Ended("t", false).result}, 0};
    // The script leaves the running list and raises the done count from 0 to 1 of 4.
    progress.ScriptEnds(0, failed, true);
    EXPECT_EQ(progress.Text(80).toStdString(), "[1/4] 1 failed \u00b7 running checks/y?[31m.js");
    // An attempt to be run again is not done yet.
    progress.ScriptEnds(1, {}, false);
    EXPECT_EQ(progress.Text(80).toStdString(), "[1/4] 1 failed");
    progress.ScriptBegins(1, "checks/a-very-long-name-of-a-script.js", 2);
    // The text is cut to fit the width: with the ellipsis it has 23 characters, one less than the
    // 24 given.
    EXPECT_EQ(progress.Text(24).toStdString(), "[1/4] 1 failed \u00b7 runni\u2026");
}

TEST(TerminalReporter, ResultLinesNameTheScriptTheTestAndWhereItFailed)
{
    TestEnd passed = Ended("draws", true);
    // Times are shown in whole milliseconds: 0.0124 s gives "12 ms", and the 1.5 s below gives
    // "1500 ms", not seconds.
    passed.result.seconds = 0.0124;
    TestEnd flaky = Ended("flaky", true);
    // The line counts retries, not attempts: attempt 3, after two earlier failures, reads "passed
    // on retry 2".
    flaky.attempt = 3;
    flaky.result.seconds = 1.5;
    flaky.result.earlierFailures = {{"no", "failure"}, {"no", "failure"}};
    TestEnd failedWithLines = Ended("lines", false);
    // The first line of the message joins the result line, the second follows indented by four
    // spaces, and the blank lines at the end are dropped.
    failedWithLines.result.message = "Expected 4 new Bodies, got 3\nExpected 0 new Faces, got 6\n\n";
    failedWithLines.result.line = 14;
    // Each line of the frame is indented by four more spaces, so the columns and the ">" mark keep
    // their alignment.
    failedWithLines.result.codeFrame = "  13 |     Viewer.Display();\n> 14 |     Debug.CheckRendererReport(4);\n  15 | });";
    TestEnd cutShort = Ended("hangs", false);
    cutShort.result.message = "timed out after 3 s";
    cutShort.result.errorType = "timeout";
    TestEnd own = Ended("a.js", false);
    // For the script's own case the title is left out, as it would repeat the script's name. The
    // line number is not added after the name either; here the message already gives it.
    own.ofScript = true;
    own.result.message = "boom (a.js:2)";
    own.result.line = 2;
    const struct {
        const char* name;
        const char* script;
        TestEnd end;
        // The whole text with its final newline. For "-e" there is no file to name, so the line
        // starts with the test's title.
        const char* line;
    } rows[] = {
        {"passed", "a.js", passed, "ok - a.js \u203a draws (12 ms)\n"},
        {"failed, with more lines and the code",
         "checks/a.js",
         failedWithLines,
         "not ok - checks/a.js:14 \u203a lines: Expected 4 new Bodies, got 3\n"
         "    Expected 0 new Faces, got 6\n"
         "      13 |     Viewer.Display();\n"
         "    > 14 |     Debug.CheckRendererReport(4);\n"
         "      15 | });\n"},
        {"cut short, where unknown", "h.js", cutShort, "not ok - h.js \u203a hangs: timed out after 3 s\n"},
        {"passed on a retry", "a.js", flaky, "ok - a.js \u203a flaky (1500 ms, passed on retry 2)\n"},
        {"the script's own test", "a.js", own, "not ok - a.js: boom (a.js:2)\n"},
        {"code without a file", "-e", Ended("p", true), "ok - p (0 ms)\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ResultLine(QString::fromUtf8(row.script), row.end).toStdString(), row.line) << row.name;
}

TEST(TerminalReporter, ShowsTestsTheirBaselinesAndTheClosingLines)
{
    // Made ahead of the reporters, so that it is in place before any of them writes.
    CapturedOutput captured;
    Totals totals;
    TerminalReporter terminal(totals);
    StandardErrorLines errorLines;
    ReporterList run;
    // The terminal reporter is given the totals for its closing lines, but the totals must be in
    // the list themselves to hear the events they count.
    run.Add(totals);
    run.Add(errorLines);
    run.Add(terminal);

    run.RunBegins({2, 1, 2});
    run.ScriptBegins(0, "a.js", 1);
    run.Output(0, "printed\n");
    // The snapshot is reported before its test ends, yet its "updated:" line must come after the
    // test's line.
    run.SnapshotKept(0, "front", {"a.js.snapshots/front.png"}, std::nullopt);
    run.TestEnds(0, Ended("front", true));
    TestEnd own = Ended("a.js", true);
    own.ofScript = true;
    // The script's own case prints nothing when it passes: the expected output has no line for it,
    // and it is not in the script's result below.
    run.TestEnds(0, own);
    run.ScriptBegins(1, "b.js", 2);
    TestEnd flaky = Ended("again", true);
    flaky.attempt = 2;
    flaky.result.earlierFailures = {{"no", "failure"}};
    run.TestEnds(1, flaky);
    // Goes to standard error, while the failed case that follows is printed on standard output.
    run.ErrorLine(1, "b.js:3: broken");
    TestEnd ownFailed = Ended("b.js", false);
    ownFailed.ofScript = true;
    // The result line shows both lines of the message, the closing FAILED line just the first.
    ownFailed.result.message = "broken (b.js:3)\nand more";
    run.TestEnds(1, ownFailed);
    run.ScriptEnds(0, {"a.js", {Ended("front", true).result}, 0}, true);
    // The flaky test counts as passed and is listed as flaky too: "front" and "again" make 2
    // passed, "b.js" makes 1 failed.
    run.ScriptEnds(1, {"b.js", {flaky.result, ownFailed.result}, 0}, true);
    run.Problem("kova-script: cannot write x: No space left on device");
    run.RunEnds();

    EXPECT_EQ(captured.out, "printed\nok - a.js \u203a front (0 ms)\nupdated: a.js.snapshots/front.png\n"
                            "ok - b.js \u203a again (0 ms, passed on retry 1)\n"
                            "not ok - b.js: broken (b.js:3)\n    and more\nflaky: 1\nupdated 1 snapshots\n2 passed, 1 failed\n"
                            "FLAKY  b.js \u203a again (passed on retry 1)\nFAILED b.js: broken (b.js:3)\n");
    EXPECT_EQ(captured.err, "b.js:3: broken\nkova-script: cannot write x: No space left on device\n");
}

TEST(SnapshotFiles, AFileThatCannotBeWrittenFailsTheCheckOrTheRun)
{
    Kova::Snapshot::SnapshotOutcome outcome;
    // On Linux /proc/version is a regular file, so no file or folder can be made beneath it,
    // whatever the user's rights. That makes the write fail reliably.
    outcome.files.push_back({"/proc/version/cannot-be-here.json", {0x7b, 0x7d}});
    outcome.updatedBaselines.push_back("/proc/version/cannot-be-here.json");

    // Baselines only: the output folder is never made (one that cannot be would fail the write).
    const std::string output = "/proc/version/results";
    // The check itself passed, so a failure seen below can come only from the write.
    outcome.passed = true;
    outcome.check = "snapshot.value v";

    // After the check: the test that made the file fails with the write error, both as it ends
    // and in its script's result; its neighbour is left alone.
    class Results : public Recorder {
    public:
        void TestEnds(int script, const TestEnd& end) override
        {
            Recorder::TestEnds(script, end);
            messages.push_back(end.result.message.toStdString());
        }
        void ScriptEnds(int script, const ScriptResult& result, bool counts) override
        {
            Recorder::ScriptEnds(script, result, counts);
            for (const TestResult& test : result.tests)
                passed.push_back(test.passed);
        }
        std::vector<std::string> messages;
        // The verdicts inside the script's result, which are separate values from those sent with
        // each TestEnd; both must agree.
        std::vector<bool> passed;
    } recorder;
    SnapshotFiles reported(recorder, SnapshotFiles::OnFailure::Report, output);
    reported.ScriptBegins(0, "a.js", 1);
    // The write fails here, before the test has ended. The title "t" ties the failure to the
    // TestEnds that follows, and no "kept" event is passed on.
    reported.Snapshot(0, "t", outcome);
    reported.TestEnds(0, Ended("t", true));
    reported.TestEnds(0, Ended("u", true));
    // Both tests go in as passed; the stage must turn the first to failed before the next reporter
    // sees the result.
    ScriptResult script{"a.js", {Ended("t", true).result, Ended("u", true).result}, 0};
    reported.ScriptEnds(0, script, true);
    EXPECT_TRUE(reported.Failed());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"0: begin attempt 1", "0: not ok t", "0: ok u", "0: end"}));
    ASSERT_EQ(recorder.messages.size(), 2u);
    // rfind from position 0 tests for a prefix: the message must open with the check's name. The
    // rest is left open, as it depends on the system's error.
    EXPECT_EQ(recorder.messages[0].rfind("snapshot.value v: cannot ", 0), 0u) << recorder.messages[0];
    EXPECT_EQ(recorder.passed, (std::vector<bool>{false, true}));

    // A failed check keeps its own failure, without the claim that its results were written.
    Kova::Snapshot::SnapshotOutcome missing = outcome;
    // The copy still holds the file that cannot be written, so this check fails both by itself and
    // in the write.
    missing.passed = false;
    missing.message = "no baseline v.json yet: wrote the actual one to P; run with --update-snapshots to accept it";
    missing.messageIfNotKept = "no baseline v.json yet; run with --update-snapshots to record one";
    Results failed;
    SnapshotFiles unkept(failed, SnapshotFiles::OnFailure::Report, output);
    unkept.Snapshot(0, "t", missing);
    TestEnd end = Ended("t", false);
    // The test ends with the check's text, which claims a file was written. After the failed write
    // that claim must give way to messageIfNotKept.
    end.result.message = QString::fromStdString(missing.message);
    unkept.TestEnds(0, end);
    ASSERT_EQ(failed.messages.size(), 1u);
    EXPECT_EQ(failed.messages[0].find("wrote the actual"), std::string::npos) << failed.messages[0];
    // The leading "; " requires the check's own failure to be joined to something before it,
    // rather than stand alone.
    EXPECT_NE(failed.messages[0].find("; no baseline v.json yet; run with --update-snapshots to record one"),
              std::string::npos)
        << failed.messages[0];

    // A check outside any test, in a script whose tests passed: the script's own case fails.
    Recorder outside;
    SnapshotFiles beside(outside, SnapshotFiles::OnFailure::Report, output);
    // Filed under the script's name, and no test of that name ends, so the failure is still
    // unclaimed when the script ends.
    beside.Snapshot(0, "a.js", outcome);
    beside.TestEnds(0, Ended("u", true));
    beside.ScriptEnds(0, ScriptResult{"a.js", {Ended("u", true).result}, 0}, true);
    // The failed case is added between the last test and the end of the script, so later reporters
    // hear it as part of the script.
    EXPECT_EQ(outside.events, (std::vector<std::string>{"0: ok u", "0: not ok a.js", "0: end"}));

    Recorder thrown;
    SnapshotFiles immediate(thrown, SnapshotFiles::OnFailure::Throw, output);
    // In Throw mode the error leaves through the Snapshot call itself instead of waiting for a
    // test to end, and the next reporter hears nothing.
    EXPECT_THROW(immediate.Snapshot(0, "t", outcome), std::exception);
    EXPECT_TRUE(thrown.events.empty());

    Kova::Snapshot::SnapshotOutcome nothingToWrite;
    nothingToWrite.updatedBaselines.clear();
    Recorder kept;
    SnapshotFiles fine(kept, SnapshotFiles::OnFailure::Report, output);
    fine.Snapshot(0, "t", nothingToWrite);
    EXPECT_FALSE(fine.Failed());
    // With no files to write the snapshot is still passed on, with a count of 0.
    EXPECT_EQ(kept.events, (std::vector<std::string>{"0: kept t 0"}));
}

} // namespace
} // namespace KovaScript
