// Scripts run in guarded workers: a crash, a hang or runaway memory costs one script, never the
// run; output keeps the order the scripts were given; shards split a suite; retries mark flaky
// tests; an interrupt still leaves a whole report.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <functional>

namespace {

const QStringList BothPlugins = {"--plugin", KOVA_PLUGIN_LIBRARY, "--plugin", KOVA_FAULT_PLUGIN};

// In the sanitizer build a crash becomes the sanitizer's report and an exit status.
const QString CrashText = QStringLiteral("the worker (crashed \\(signal 11, SIGSEGV\\)|stopped with exit status [0-9]+)");

void ExpectMatches(const QString& pattern, const QString& text)
{
    EXPECT_TRUE(QRegularExpression("^(" + pattern + ")$").match(text).hasMatch())
        << "'" << text.toStdString() << "' does not match " << pattern.toStdString();
}

struct FaultCase {
    const char* name;
    QStringList options;
    QByteArray faultyTest;      // the body of the test that goes wrong
    QString failure;            // a regular expression for its failure text
};

// The faulty script passes a test, then fails at the one that goes wrong; its later test never
// runs. The scripts before and after it are untouched, and the report holds all of it.
TEST(Workers, FaultInAScriptCostsThatScriptOnly)
{
    const FaultCase cases[] = {
        {"a command crashes the worker", {}, "Fault.Crash();", CrashText},
        {"a command ends the worker", {}, "Fault.Exit(7);", "the worker stopped with exit status 7"},
        {"a command never returns", {"--timeout", "3"}, "Fault.Sleep(600000);", "timed out after 3 s"},
        {"the script loops for ever", {"--timeout", "3"}, "while (true) {}", "timed out after 3 s"},
        {"the script allocates without end",
         {"--memory-limit", "1000"},
         "var kept = []; while (true) kept.push(new Array(1000000).fill(1.5));",
         "used more than 1000 MB of memory \\(--memory-limit 1000\\)"},
        {"the worker's pipe carries garbage", {}, "Fault.Garble();", "the worker sent a message kova-script cannot read"},
    };
    for (const FaultCase& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        const QString before = scratch.Write("before.js", "test('before', function () { print('b'); });\n");
        const QString faulty = scratch.Write("faulty.js", "test('fine', function () {});\n"
                                                          "test('goes wrong', function () { print('entered'); " +
                                                              row.faultyTest +
                                                              " });\n"
                                                              "test('later', function () {});\n");
        const QString after = scratch.Write("after.js", "print('after runs');\n");
        const QString junit = scratch.Path("results.xml");
        const KovaRun run =
            RunKova(BothPlugins + row.options + QStringList{"--junit", junit, before, faulty, after});
        EXPECT_EQ(run.exitCode, 1) << run.err;

        const QStringList lines = Lines(WithoutDurations(run.out));
        ASSERT_EQ(lines.size(), 8) << run.out;
        EXPECT_EQ(lines[0], "b");
        EXPECT_EQ(lines[1], "ok - " + before + " \u203a before (ms)");
        EXPECT_EQ(lines[2], "ok - " + faulty + " \u203a fine (ms)");
        EXPECT_EQ(lines[3], "entered");
        // The worker is gone before it could say where: the test is named without a line.
        const QString goesWrong = QRegularExpression::escape(faulty + " \u203a goes wrong: ") + row.failure;
        ExpectMatches("not ok - " + goesWrong, lines[4]);
        EXPECT_EQ(lines[5], "after runs");
        EXPECT_EQ(lines[6], "3 passed, 1 failed");
        ExpectMatches("FAILED " + goesWrong, lines[7]);

        const JUnitFile report = ReadJUnitFile(junit);
        ASSERT_EQ(report.suites.size(), 3u);
        EXPECT_EQ(report.tests, 4);
        EXPECT_EQ(report.errors, 1);
        EXPECT_EQ(report.failures, 0);
        const JUnitSuite& suite = report.suites[1];
        EXPECT_EQ(suite.name, faulty);
        ASSERT_EQ(suite.cases.size(), 2u);
        EXPECT_EQ(suite.cases[0].Kind(), "passed");
        EXPECT_EQ(suite.cases[1].name, "goes wrong");
        EXPECT_EQ(suite.cases[1].Kind(), "error");
        ExpectMatches(row.failure, suite.cases[1].Message());
        EXPECT_EQ(report.suites[2].cases.at(0).Kind(), "passed");
    }
}

// Outside any test the script itself takes the blame.
TEST(Workers, FaultOutsideAnyTestIsChargedToTheScript)
{
    const KovaRun run = RunKova(BothPlugins + QStringList{"-e", "print('start'); Fault.Exit(3);", "-e", "print(2)"});
    EXPECT_EQ(run.out, "start\nnot ok - -e#1: the worker stopped with exit status 3\n2\n1 passed, 1 failed\n"
                       "FAILED -e#1: the worker stopped with exit status 3\n");
    EXPECT_EQ(run.exitCode, 1);
}

// Messages longer than a pipe holds, and any text, arrive whole.
TEST(Workers, LongAndUnusualOutputCrossesThePipeWhole)
{
    const KovaRun run = RunKova({"-j", "2", "-e",
                                 "print(new Array(300001).join('x'));\n"
                                 "test('smile \\uD83D\\uDE00 tab\\t', function () { print('\\u00e9\\u0000end'); });",
                                 "-e", "print('second')"});
    const std::string expected = std::string(300000, 'x') + "\n" + "\xC3\xA9" + std::string(1, '\0') +
                                 "end\nok - smile \xF0\x9F\x98\x80 tab\t (ms)\n2 passed, 0 failed\n";
    // The second script's line passes on when it ends, which may be anywhere between the first
    // one's lines; without it the first one's lines are there whole.
    std::string out = "\n" + WithoutDurations(run.out);
    const std::size_t second = out.find("\nsecond\n");
    ASSERT_NE(second, std::string::npos) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    out.erase(second, std::strlen("\nsecond"));
    EXPECT_EQ(out.find("second"), std::string::npos);
    EXPECT_EQ(out.substr(1), expected);
    EXPECT_EQ(run.exitCode, 0);
}

// A worker that ends badly after its last result (as a leak report makes it) fails the run, with
// one line saying so; the results themselves stand.
TEST(Workers, WorkerThatFailsAfterItsLastResultFailsTheRun)
{
    const KovaRun run = RunKova(BothPlugins + QStringList{"-e", "Fault.ExitLater(5); print('done')"});
    EXPECT_EQ(run.out, "done\n1 passed, 0 failed\n");
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(Lines(run.err).size(), 1) << run.err;
    EXPECT_TRUE(QString::fromStdString(run.err).contains("the worker stopped with exit status 5")) << run.err;
}

// Runs kova-script until its output holds a line starting with the prefix, then hands that line
// and the process to act; then waits for the end.
// With ownGroup kova-script leads a process group of its own (through setsid), as a shell's
// foreground job does, so that a signal can go to it and its workers at once.
KovaRun RunUntilLine(const QStringList& arguments, const QString& prefix,
                     const std::function<void(QProcess& process, const QString& line)>& act, bool ownGroup = false)
{
    // In a folder of its own, as RunKova runs it: an interrupted run leaves its last-run file.
    const ScratchDir folder;
    QProcess process;
    process.setWorkingDirectory(folder.Path("."));
    if (ownGroup)
        process.start(QStringLiteral("setsid"), QStringList{QStringLiteral(KOVA_SCRIPT_EXECUTABLE)} + arguments);
    else
        process.start(QStringLiteral(KOVA_SCRIPT_EXECUTABLE), arguments);
    KovaRun run;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "kova-script did not start";
        return run;
    }
    QByteArray out;
    QString found;
    while (found.isEmpty() && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
        for (const QString& line : QString::fromUtf8(out).split('\n'))
            if (line.startsWith(prefix) && out.contains('\n'))
                found = line;
    }
    if (found.isEmpty()) {
        ADD_FAILURE() << "kova-script ended before printing a line starting with " << prefix.toStdString() << ": "
                      << out.toStdString() << process.readAllStandardError().toStdString();
        return run;
    }
    act(process, found);
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "kova-script did not finish in time";
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = (out + process.readAllStandardOutput()).toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(Workers, WorkerKilledFromOutsideCostsItsScript)
{
    ScratchDir scratch;
    const QString junit = scratch.Path("results.xml");
    const KovaRun run = RunUntilLine(
        BothPlugins + QStringList{"--junit", junit, "-e",
                                  "test('waits', function () { print('pid ' + Fault.Pid()); Fault.Sleep(600000); });",
                                  "-e", "print('next')"},
        "pid ", [](QProcess&, const QString& line) { kill(line.mid(4).toInt(), SIGSEGV); });
    const QStringList lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5) << run.out;
    ExpectMatches("not ok - waits: " + CrashText, lines[1]);
    EXPECT_EQ(lines[2], "next");
    EXPECT_EQ(lines[3], "1 passed, 1 failed");
    ExpectMatches("FAILED waits: " + CrashText, lines[4]);
    EXPECT_EQ(run.exitCode, 1);
    const JUnitFile report = ReadJUnitFile(junit);
    ASSERT_EQ(report.suites.size(), 2u);
    EXPECT_EQ(report.suites[0].cases.at(0).Kind(), "error");
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) end the run as shells expect; the report, written only at the end, keeps
// what finished and shows the rest as skipped. Until then the earlier report stays as it was.
TEST(Workers, InterruptWritesWhatFinishedAndSkipsTheRest)
{
    struct Interrupt {
        int signal;
        bool toGroup;     // as Ctrl-C in a terminal: the workers get it too
        int status;
    };
    const Interrupt interrupts[] = {
        {SIGINT, false, 130}, {SIGTERM, false, 143}, {SIGINT, true, 130}, {SIGHUP, false, 129}, {SIGHUP, true, 129}};
    for (const Interrupt& interrupt : interrupts) {
        // Plain copies: a lambda may not capture structured bindings in C++17.
        const int signal = interrupt.signal;
        const bool toGroup = interrupt.toGroup;
        const int status = interrupt.status;
        SCOPED_TRACE(std::to_string(signal) + (toGroup ? " to the group" : ""));
        ScratchDir scratch;
        const QString junit = scratch.Write("results.xml", "an earlier report");
        std::string during;
        const KovaRun run = RunUntilLine(
            BothPlugins + QStringList{"--junit", junit, "-e", "print('first')", "-e",
                                      "print('waiting'); Fault.Sleep(600000);", "-e", "print('never')"},
            "waiting", [&](QProcess& process, const QString&) {
                during = scratch.Read("results.xml");
                const pid_t pid = static_cast<pid_t>(process.processId());
                kill(toGroup ? -pid : pid, signal);
            },
            toGroup);
        EXPECT_EQ(during, "an earlier report");
        EXPECT_EQ(run.exitCode, status);
        EXPECT_EQ(run.out, "first\nwaiting\n1 passed, 0 failed, 2 skipped\n");
        EXPECT_EQ(run.err, "kova-script: interrupted by SIG" + std::string(sigabbrev_np(signal)) + "\n");
        const JUnitFile report = ReadJUnitFile(junit);
        ASSERT_EQ(report.suites.size(), 3u);
        EXPECT_EQ(report.skipped, 2);
        EXPECT_EQ(report.suites[0].cases.at(0).Kind(), "passed");
        EXPECT_EQ(report.suites[1].cases.at(0).Kind(), "skipped");
        EXPECT_EQ(report.suites[2].cases.at(0).Kind(), "skipped");
    }
}

// Scripts of different lengths, some failing, one with an uncaught error: with one worker, or in
// the one process, the output is in the order the scripts were given. With several workers the
// later (shorter) scripts finish first and their lines come as they end, but each script's lines
// are the same and in the same order, and so are the closing lines.
TEST(Workers, OutputOfEachScriptIsTheSameWhateverTheJobs)
{
    ScratchDir scratch;
    QStringList scripts;
    for (int index = 0; index < 12; ++index) {
        QByteArray code = "print('script " + QByteArray::number(index) + " starts');\n"
                          "Fault.Sleep(" + QByteArray::number((12 - index) * 25) + ");\n"
                          "test('t" + QByteArray::number(index) + "', function () {\n"
                          "    print('inside " + QByteArray::number(index) + "');\n" +
                          (index % 4 == 1 ? "    throw new Error('fails " + QByteArray::number(index) + "');\n" : "") +
                          "});\n" + (index == 6 ? "nope();\n" : "") + "print('script " + QByteArray::number(index) + " ends');\n";
        scripts << scratch.Write(QStringLiteral("s%1.js").arg(index, 2, 10, QChar('0')), code);
    }
    const KovaRun serial = RunKova(BothPlugins + QStringList{"-j", "1"} + scripts);
    const KovaRun parallel = RunKova(BothPlugins + QStringList{"--jobs", "8"} + scripts);
    EXPECT_EQ(serial.exitCode, 1);
    EXPECT_EQ(parallel.exitCode, 1);
    // Four lines a script, a code frame of three lines under each of the four failures, the
    // closing line and a line for each failure.
    const QStringList lines = Lines(serial.out);
    ASSERT_EQ(lines.size(), 12 * 4 + 4 * 3 + 1 + 4) << serial.out;
    EXPECT_EQ(lines[60], "9 passed, 4 failed");
    EXPECT_EQ(lines.mid(61), (QStringList{"FAILED " + scripts[1] + ":5 \u203a t1: fails 1",
                                          "FAILED " + scripts[5] + ":5 \u203a t5: fails 5",
                                          "FAILED " + scripts[6] + ": ReferenceError: nope is not defined (" +
                                              scripts[6] + ":6)",
                                          "FAILED " + scripts[9] + ":5 \u203a t9: fails 9"}))
        << serial.out;
    const auto scriptOf = [](const QString& line) {
        static const QRegularExpression number("(?:script |inside |/s)([0-9]+)\\b");
        const QRegularExpressionMatch found = number.match(line);
        return found.hasMatch() ? QString::number(found.captured(1).toInt()) : QStringLiteral("none");
    };
    const OutputByScript serialScripts = SplitByScript(WithoutDurations(serial.out), scriptOf);
    const OutputByScript parallelScripts = SplitByScript(WithoutDurations(parallel.out), scriptOf);
    ASSERT_EQ(serialScripts.scripts.size(), 12u) << serial.out;
    // With one worker, script after script in the order given.
    std::string inOrder;
    for (int index = 0; index < 12; ++index) {
        const auto found = serialScripts.scripts.find(std::to_string(index));
        ASSERT_NE(found, serialScripts.scripts.end()) << index;
        inOrder += found->second;
    }
    EXPECT_EQ(inOrder + serialScripts.closing, WithoutDurations(serial.out));
    EXPECT_EQ(parallelScripts.scripts, serialScripts.scripts) << parallel.out;
    EXPECT_EQ(parallelScripts.closing, serialScripts.closing) << parallel.out;
    EXPECT_EQ(parallel.err, serial.err);
    // The in-process loop the benchmark measures against does the same work.
    const KovaRun inProcess = RunKova(BothPlugins + QStringList{"--in-process"} + scripts);
    EXPECT_EQ(WithoutDurations(inProcess.out), WithoutDurations(serial.out));
    EXPECT_EQ(inProcess.exitCode, 1);
}

// Round-robin shards: for each N, the shards' scripts are disjoint and together the whole list.
TEST(Workers, ShardsSplitTheScriptsDisjointlyAndCompletely)
{
    QStringList scripts;
    for (int index = 0; index < 7; ++index)
        scripts << "-e" << QStringLiteral("print('script %1')").arg(index);
    for (int count = 1; count <= 5; ++count) {
        QSet<QString> seen;
        int total = 0;
        for (int shard = 1; shard <= count; ++shard) {
            SCOPED_TRACE(QStringLiteral("shard %1/%2").arg(shard).arg(count).toStdString());
            const KovaRun run = RunKova(QStringList{"--shard", QStringLiteral("%1/%2").arg(shard).arg(count)} + scripts);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            QStringList lines = Lines(run.out);
            ASSERT_FALSE(lines.isEmpty());
            const QString closing = lines.takeLast();
            EXPECT_EQ(closing, QStringLiteral("%1 passed, 0 failed").arg(lines.size()));
            for (const QString& line : lines) {
                EXPECT_FALSE(seen.contains(line)) << line.toStdString();
                seen.insert(line);
                ++total;
            }
        }
        EXPECT_EQ(total, 7);
        EXPECT_EQ(seen.size(), 7);
    }
    // A shard left with no script runs no test, which fails unless asked to pass.
    const KovaRun empty = RunKova({"--shard", "5/5", "-e", "print(1)", "-e", "print(2)"});
    EXPECT_EQ(empty.out, "0 passed, 0 failed\nno tests ran\n");
    EXPECT_EQ(empty.exitCode, 1);
    const KovaRun allowed = RunKova({"--shard", "5/5", "--pass-with-no-tests", "-e", "print(1)", "-e", "print(2)"});
    EXPECT_EQ(allowed.exitCode, 0);
}

// The script fails on its first run only: it leaves a marker file the second run finds.
TEST(Workers, RetryPassesAFlakyTestAndReportsItsEarlierFailure)
{
    ScratchDir scratch;
    const QString marker = scratch.Path("marker.xml");
    const QString flaky = scratch.Write(
        "flaky.js", "var marker = '" + marker.toUtf8() + "';\n"
                    "print('attempt');\n"
                    "test('steady', function () {});\n"
                    "test('first run fails', function () {\n"
                    "    var exists = true;\n"
                    "    try { Debug.CompareSceneGraphReport(marker, marker); } catch (error) { exists = false; }\n"
                    "    if (!exists) { Debug.GetSceneGraphReport(marker); throw new Error('no marker yet'); }\n"
                    "});\n");
    const QString failing = scratch.Write("failing.js", "print('try');\ntest('always', function () { throw new Error('no'); });\n");
    // Crashes its worker on the first two runs.
    const QString crashing = scratch.Write(
        "crashing.js", "var markers = ['" + scratch.Path("crash1.xml").toUtf8() + "', '" +
                           scratch.Path("crash2.xml").toUtf8() + "'];\n"
                           "test('crashes twice', function () {\n"
                           "    for (var index = 0; index < markers.length; ++index) {\n"
                           "        try { Debug.CompareSceneGraphReport(markers[index], markers[index]); continue; }\n"
                           "        catch (error) { Debug.GetSceneGraphReport(markers[index]); Fault.Crash(); }\n"
                           "    }\n"
                           "});\n");
    const QString junit = scratch.Path("results.xml");
    const KovaRun run = RunKova(BothPlugins + QStringList{"--retries", "2", "--junit", junit, flaky, failing, crashing});
    // Only the last attempt's output is shown.
    const std::string flakyPath = flaky.toStdString();
    const std::string failingPath = failing.toStdString();
    const std::string crashingPath = crashing.toStdString();
    EXPECT_EQ(WithoutDurations(run.out),
              "attempt\n"
              "ok - " + flakyPath + " \u203a steady (ms)\n"
              "ok - " + flakyPath + " \u203a first run fails (ms, passed on retry 1)\n"
              "try\n"
              "not ok - " + failingPath + ":2 \u203a always: no\n"
              "      1 | print('try');\n"
              "    > 2 | test('always', function () { throw new Error('no'); });\n"
              "ok - " + crashingPath + " \u203a crashes twice (ms, passed on retry 2)\n"
              "flaky: 2\n"
              "3 passed, 1 failed\n"
              "FLAKY  " + flakyPath + " \u203a first run fails (passed on retry 1)\n"
              "FAILED " + failingPath + ":2 \u203a always: no\n"
              "FLAKY  " + crashingPath + " \u203a crashes twice (passed on retry 2)\n");
    // A retried test's time is whole milliseconds too.
    EXPECT_TRUE(QRegularExpression(" \u203a first run fails \\([0-9]+ ms, passed on retry 1\\)\n")
                    .match(QString::fromStdString(run.out))
                    .hasMatch())
        << run.out;
    EXPECT_EQ(run.exitCode, 1);

    const JUnitFile report = ReadJUnitFile(junit);
    ASSERT_EQ(report.suites.size(), 3u);
    ASSERT_EQ(report.suites[2].cases.size(), 1u);
    EXPECT_EQ(report.suites[2].cases[0].Kind(), "passed");
    ASSERT_EQ(report.suites[2].cases[0].flakyFailures.size(), 2u);
    for (const JUnitResult& failure : report.suites[2].cases[0].flakyFailures) {
        ExpectMatches(CrashText, failure.message);
        EXPECT_TRUE(failure.type == "crash" || failure.type == "exit") << failure.type.toStdString();
    }
    ASSERT_EQ(report.suites[0].cases.size(), 2u);
    EXPECT_TRUE(report.suites[0].cases[0].flakyFailures.empty());
    const JUnitCase& retried = report.suites[0].cases[1];
    EXPECT_EQ(retried.Kind(), "passed");
    ASSERT_EQ(retried.flakyFailures.size(), 1u);
    EXPECT_EQ(retried.flakyFailures[0].message, "no marker yet");
    EXPECT_EQ(retried.flakyFailures[0].type, "failure");
    ASSERT_EQ(report.suites[1].cases.size(), 1u);
    EXPECT_EQ(report.suites[1].cases[0].Kind(), "failure");
    EXPECT_TRUE(report.suites[1].cases[0].flakyFailures.empty());
}

// A crash outside any test on the first attempt, and a passing retry: the script's own case is
// flaky, in the closing list and in JUnit, not forgotten.
TEST(Workers, ACrashOutsideAnyTestThatARetryPassesIsFlaky)
{
    ScratchDir scratch;
    const QString marker = scratch.Path("crash.xml");
    const QString script = scratch.Write(
        "early.js", "var marker = '" + marker.toUtf8() + "';\n"
                    "try { Debug.CompareSceneGraphReport(marker, marker); }\n"
                    "catch (error) { Debug.GetSceneGraphReport(marker); Fault.Crash(); }\n"
                    "test('only test', function () {});\n");
    const QString junit = scratch.Path("results.xml");
    const KovaRun run = RunKova(BothPlugins + QStringList{"--retries", "2", "--junit", junit, script});
    const std::string path = script.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutDurations(run.out), "ok - " + path + " \u203a only test (ms)\n"
                                         "flaky: 1\n"
                                         "2 passed, 0 failed\n"
                                         "FLAKY  " + path + " (passed on retry 1)\n");
    const JUnitFile report = ReadJUnitFile(junit);
    ASSERT_EQ(report.suites.size(), 1u);
    ASSERT_EQ(report.suites[0].cases.size(), 2u);
    const JUnitCase& own = report.suites[0].cases[1];
    EXPECT_EQ(own.name, script);
    EXPECT_EQ(own.Kind(), "passed");
    ASSERT_EQ(own.flakyFailures.size(), 1u);
    ExpectMatches(CrashText, own.flakyFailures[0].message);
}

struct UsageCase {
    const char* name;
    QStringList arguments;
    std::string mention;
};

// A worker that cannot start once scripts have run costs the run no result: the script waiting
// for a fresh worker (its retry, or the next script after a crash) ends with what it has, the
// scripts not begun are reported not run, and the run fails naming the cause. The first script
// replaces the plug-in that every worker loads, so that the next worker cannot load it.
TEST(Workers, AWorkerThatCannotStartAfterScriptsRanKeepsTheirResults)
{
    const struct {
        const char* name;
        QStringList options;
        QByteArray fault;        // after replacing the plug-in
        QString firstFailure;    // a regular expression for the first script's failure
    } cases[] = {
        {"its retry waits for the worker", {"--retries", "1"}, "throw new Error('first attempt');", "first attempt"},
        {"the next script waits for a worker after a crash", {}, "Fault.Crash();", CrashText},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir scratch;
        // A plug-in's entry function is named after its file: the copy keeps the name.
        ASSERT_TRUE(QDir().mkpath(scratch.Path("plugins")));
        const QString plugin = scratch.Path("plugins/libKovaFaultModule.so");
        ASSERT_TRUE(QFile::copy(KOVA_FAULT_PLUGIN, plugin));
        const QString first = scratch.Write(
            "first.js", QByteArray("test('passes', function () {});\n"
                                   "test('breaks the plug-in', function () { Fault.ReplaceFile('") +
                            plugin.toUtf8() + "', 'not a library'); " + row.fault + " });\n");
        const QString second = scratch.Write("second.js", "print('second runs');\n");
        const QString third = scratch.Write("third.js", "print('third runs');\n");
        const QString junit = scratch.Path("results.xml");
        const KovaRun run = RunKova(QStringList{"-j", "1", "--plugin", plugin, "--junit", junit} + row.options +
                                    QStringList{first, second, third});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out.find("second runs"), std::string::npos) << run.out;
        // The first script's results show as they would have: its attempt that counts.
        EXPECT_TRUE(QString::fromStdString(run.out).contains("ok - " + first + " \u203a passes")) << run.out;
        EXPECT_TRUE(QString::fromStdString(run.out).contains("not ok - " + first)) << run.out;
        const QString cause = "cannot load module '" + plugin + "': not an ELF file";
        EXPECT_TRUE(QString::fromStdString(run.err).contains("kova-script: " + cause)) << run.err;
        EXPECT_TRUE(QString::fromStdString(run.out).contains("a worker could not start (" + cause)) << run.out;

        const JUnitFile report = ReadJUnitFile(junit);
        ASSERT_EQ(report.suites.size(), 3u);
        ASSERT_EQ(report.suites[0].cases.size(), 2u);
        EXPECT_EQ(report.suites[0].cases[0].Kind(), "passed");
        EXPECT_NE(report.suites[0].cases[1].Kind(), "passed");
        ExpectMatches(".*(" + row.firstFailure + ").*", report.suites[0].cases[1].Message());
        for (int index : {1, 2}) {
            ASSERT_EQ(report.suites[index].cases.size(), 1u);
            EXPECT_EQ(report.suites[index].cases[0].Kind(), "skipped");
            EXPECT_TRUE(report.suites[index].cases[0].Message().startsWith("not run: a worker could not start (" + cause))
                << report.suites[index].cases[0].Message().toStdString();
        }
    }
}

TEST(Workers, OptionValuesAreChecked)
{
    const UsageCase cases[] = {
        {"jobs not a number", {"-j", "many", "-e", "1"}, "-j expects a whole number from 0 to 1024, got 'many'"},
        {"jobs too many", {"--jobs=5000", "-e", "1"}, "--jobs expects a whole number from 0 to 1024, got '5000'"},
        {"attached jobs not a number", {"-jx", "-e", "1"}, "-j expects a whole number from 0 to 1024, got 'x'"},
        {"negative timeout", {"--timeout", "-1", "-e", "1"}, "--timeout expects a whole number"},
        {"memory limit of zero", {"--memory-limit", "0", "-e", "1"}, "--memory-limit expects a whole number from 1"},
        {"retries too many", {"--retries", "101", "-e", "1"}, "--retries expects a whole number from 0 to 100"},
        {"shard beyond the count", {"--shard", "3/2", "-e", "1"}, "--shard expects K/N with 1 <= K <= N, got '3/2'"},
        {"shard zero", {"--shard", "0/2", "-e", "1"}, "--shard expects K/N"},
        {"shard without count", {"--shard", "1", "-e", "1"}, "--shard expects K/N"},
        {"no failures allowed", {"--max-failures", "0", "-e", "1"}, "--max-failures expects a whole number from 1"},
        {"repeats too many", {"--repeat-each", "1001", "-e", "1"}, "--repeat-each expects a whole number from 1 to 1000"},
        {"-x takes no value", {"-x=3", "-e", "1"}, "unknown option '-x=3'"},
    };
    for (const UsageCase& row : cases) {
        SCOPED_TRACE(row.name);
        const KovaRun run = RunKova(row.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(Lines(run.err).size(), 1) << run.err;
        EXPECT_NE(run.err.find(row.mention), std::string::npos) << run.err;
    }
    const KovaRun help = RunKova({"--help"});
    for (const char* option : {"-j, --jobs N", "--timeout SECONDS", "--memory-limit MB", "--retries N", "--shard K/N",
                               "-x, --max-failures N", "--last-failed", "--repeat-each N"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The internal options are kova-script's own business.
    EXPECT_EQ(help.out.find("--worker"), std::string::npos);
    EXPECT_EQ(help.out.find("--in-process"), std::string::npos);

    // -j 0 is one worker per core; -j3 is -j 3. The scripts' lines come in the order they end.
    for (const QStringList& jobs : {QStringList{"-j", "0"}, QStringList{"-j3"}}) {
        const KovaRun run = RunKova(jobs + QStringList{"-e", "print(1)", "-e", "print(2)", "-e", "print(3)"});
        QStringList lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 4) << run.out;
        EXPECT_EQ(lines.takeLast(), "3 passed, 0 failed");
        lines.sort();
        EXPECT_EQ(lines, (QStringList{"1", "2", "3"})) << run.out;
        EXPECT_EQ(run.exitCode, 0);
    }
}

} // namespace
