// kova-script: runs test scripts against the reference viewer with the loaded plug-ins'
// commands. See HelpText (Options.cpp) for the command line.

#include "CommandListing.h"
#include "Coordinator.h"
#include "InteractiveInput.h"
#include "JUnitReport.h"
#include "Options.h"
#include "Output.h"
#include "ScriptEnvironment.h"
#include "ScriptRun.h"
#include "SnapshotReport.h"
#include "Versions.h"
#include "Worker.h"

#include "snapshot/HtmlReport.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace KovaScript {
namespace {

// Zero tells a calling shell or build step that no test failed.
constexpr int ExitPassed = 0;
constexpr int ExitFailed = 1;
// Also the status for a run that could not be carried out: main returns it after an exception it
// catches, and a version request returns it when the versions are not ok.
constexpr int ExitUsage = 2;

// Runs of white space, line feeds included, become one space: "a\n  b" gives "a b". An error text
// of several lines so fits in a one-line message.
QString OneLine(const QString& text)
{
    return text.simplified();
}

// Only line feeds at the end go; those inside stay, so "a\nb\n\n" becomes "a\nb".
QString WithoutTrailingLineFeeds(QString text)
{
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

// Fills in the code of the scripts in place, so it has to run before ShardOf picks from the
// options. A script without a path keeps the code it already has. The first file that cannot be
// opened ends the run before a script has started.
void ReadScripts(Options& options)
{
    for (ScriptSource& script : options.scripts) {
        if (script.path.isEmpty())
            continue;
        QFile file(script.path);
        if (!file.open(QIODevice::ReadOnly))
            throw Fatal(QStringLiteral("cannot read script '%1': %2").arg(script.path, file.errorString()).toStdString());
        script.code = QString::fromUtf8(file.readAll());
    }
}

// The steady clock does not jump when the system time is set, so a duration cannot come out
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A script without test() calls is one test; an uncaught error is one more failed test, named
// after the script, besides the tests that ran before it.
ScriptResult Collect(const QString& name, const std::vector<TestResult>& tests, bool completed, const QString& failure,
                     double seconds)
{
    ScriptResult result{name, tests, seconds};
    // Two tests followed by an uncaught error give three results, the last one failed and carrying
    // the failure text. No tests and no error give a single passed result. Both kinds of added
    // result take the whole script's seconds as their time.
    if (result.tests.empty() || !completed)
        result.tests.push_back({name, completed, completed ? QString() : failure, seconds});
    return result;
}

// The holder owns the environment and the returned pointer is only a view of it, so the holder
// must outlive its use. A std::runtime_error from the constructor becomes a Fatal with a one-line
// text, which main reports without the words "internal error".
ScriptEnvironment* OpenEnvironment(std::unique_ptr<ScriptEnvironment>& holder, CommandRuntime& runtime,
                                   const std::vector<NamespaceInfo>& namespaces, const Options& options)
{
    try {
        holder = std::make_unique<ScriptEnvironment>(runtime, namespaces, SceneSettingsOf(options));
    } catch (const std::runtime_error& error) {
        throw Fatal(OneLine(QString::fromUtf8(error.what())).toStdString());
    }
    return holder.get();
}

ScriptResult RunInteractive(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                            const Options& options)
{
    const QString name = QStringLiteral("<stdin>");
    const auto start = std::chrono::steady_clock::now();
    // Declared before the input, whose callback refers to the environment. Locals are destroyed in
    // reverse order, so the callback never outlives what it uses.
    std::unique_ptr<ScriptEnvironment> holder;
    ScriptEnvironment& environment = *OpenEnvironment(holder, runtime, namespaces, options);
    // Both ends must be a terminal: with piped input or redirected output, prompts would only mix
    // into the recorded text.
    const bool prompt = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    InteractiveInput input(std::cin, prompt, [&](const QString& code) { return environment.NeedsMoreLines(code); });
    bool allCompleted = true;
    QString lastFailure;
    InteractiveInput::Piece piece;
    while (input.Next(piece)) {
        const ScriptEnvironment::Outcome outcome = environment.RunLine(piece.code, piece.firstLine);
        if (!outcome.completed) {
            allCompleted = false;
            lastFailure = outcome.message;
            WriteErrorLine(name + ':' + QString::number(outcome.line > 0 ? outcome.line : piece.firstLine) + ": " +
                           WithoutTrailingLineFeeds(outcome.message));
        } else if (!outcome.value.isUndefined()) {
            // Echoes the value of a piece as an interactive shell does. Undefined is left out, so
            // statements without a result print nothing.
            WriteOut(environment.Show(outcome.value) + "\n");
        }
    }
    input.Finish();
    // However many pieces failed, they add one failed test named "<stdin>", with the message of
    // the last. The earlier messages were written when they happened.
    return Collect(name, environment.Tests(), allCompleted, lastFailure, SecondsSince(start));
}

// An empty path means that no report was asked for. The path was already checked in Run, but
// writing can still fail by now, for instance on a full disk.
void WriteJUnitOrFail(const Options& options, const std::vector<ScriptResult>& results)
{
    if (options.junitPath.isEmpty())
        return;
    QString error;
    if (!WriteJUnitReport(options.junitPath, results, error))
        throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2").arg(options.junitPath, error).toStdString());
}

void WriteHtmlOrFail(const Options& options, const std::vector<ScriptResult>& results,
                     const std::vector<std::vector<TestAttachment>>& attachments, double seconds)
{
    if (options.htmlFolder.isEmpty())
        return;
    try {
        // The report writer tells of failure by throwing, unlike the JUnit one with its error
        // text. Building the report is inside the try too, so a failure there gets the same
        // message.
        Kova::Snapshot::WriteHtmlReport(ReportOf(results, attachments, seconds), options.htmlFolder.toStdString());
    } catch (const std::exception& error) {
        throw Fatal(QStringLiteral("cannot write the HTML report '%1': %2")
                        .arg(options.htmlFolder, QString::fromUtf8(error.what()))
                        .toStdString());
    }
}

// Every script in this process, one after the other: what -i needs, and the baseline the
// workers are measured against.
int RunInProcess(const Options& options, const std::vector<ScriptSource>& scripts)
{
    // Taken before the plug-ins load, so the HTML report's time includes loading them and checking
    // the scene.
    const auto start = std::chrono::steady_clock::now();
    CommandRuntime runtime;
    LoadPlugins(runtime, options);
    // Listed once, after loading, and shared by all environments of this run. A list taken before
    // LoadPlugins would lack the plug-ins' commands.
    const std::vector<NamespaceInfo> namespaces = runtime.List();
    // Checked once here rather than in each script. A session with only interactive input skips
    // this step.
    if (!scripts.empty())
        CheckScene(runtime, namespaces, SceneSettingsOf(options));

    std::vector<ScriptResult> results;
    std::vector<std::vector<TestAttachment>> attachments;
    InProcessSnapshots snapshots;
    for (const ScriptSource& script : scripts) {
        // The callback gets the script's new environment and attaches the snapshot support to it,
        // with this script's path. The one snapshots object serves all scripts and so can count
        // updates over the whole run.
        results.push_back(RunScriptInFreshEnvironment(
            runtime, namespaces, SceneSettingsOf(options), script, [&](ScriptEnvironment& environment) {
                snapshots.Attach(environment, {script.path, options.outputFolder, options.updateSnapshots});
            }));
        // Called once after each script, so that the attachments at an index belong to the script
        // result at the same index.
        attachments.push_back(snapshots.ScriptEnded());
    }
    if (options.interactive)
        results.push_back(RunInteractive(runtime, namespaces, options));

    // Counts tests, not scripts: one script with three passed tests adds three. One failed test is
    // enough for the failing exit status.
    int passed = 0;
    int failed = 0;
    for (const ScriptResult& script : results)
        for (const TestResult& test : script.tests)
            (test.passed ? passed : failed) += 1;
    if (snapshots.Updated() > 0)
        WriteOut(QStringLiteral("updated %1 snapshots\n").arg(snapshots.Updated()));
    WriteOut(QStringLiteral("%1 passed, %2 failed\n").arg(passed).arg(failed));
    WriteJUnitOrFail(options, results);
    WriteHtmlOrFail(options, results, attachments, SecondsSince(start));
    return failed == 0 ? ExitPassed : ExitFailed;
}

// The steps depend on each other: the files are read first, then the shard is taken from the
// filled options, and only that shard is run. Interactive input forces the in-process path even
// when it was not asked for.
int RunScripts(Options& options)
{
    ReadScripts(options);
    const std::vector<ScriptSource> scripts = ShardOf(options);
    if (options.interactive || options.inProcess)
        return RunInProcess(options, scripts);
    const auto start = std::chrono::steady_clock::now();
    const CoordinatedRun run = RunCoordinated(options, scripts);
    // A failed start is thrown, not returned, so that the handler in Run can record it in the
    // JUnit file. The normal reports below are then not written.
    if (!run.startFailure.isEmpty())
        throw Fatal(run.startFailure.toStdString());
    WriteJUnitOrFail(options, run.results);
    WriteHtmlOrFail(options, run.results, run.attachments, SecondsSince(start));
    return run.exitStatus;
}

// The modes are tried in a fixed order and the first that applies wins, so help beats version and
// both beat the worker mode. A worker leaves before the message sink is set here and before the
// JUnit path is checked.
int Run(Options& options)
{
    if (options.help) {
        WriteOut(HelpText());
        return ExitPassed;
    }
    if (options.version) {
        // Without a renderer kova-script cannot run a script: that is not a passing answer.
        const VersionText versions = DescribeVersions();
        WriteOut(versions.text);
        return versions.ok ? ExitPassed : ExitUsage;
    }
    if (options.worker)
        return RunWorker(options);

    // Commands print through the same stream as print(), so their lines keep their order.
    SetMessageSink([](const std::wstring& text) { WriteOut(QString::fromStdWString(text)); });

    if (options.list) {
        CommandRuntime runtime;
        LoadPlugins(runtime, options);
        WriteOut(ListCommands(runtime.List()));
        SetMessageSink({});
        return ExitPassed;
    }
    if (!options.junitPath.isEmpty()) {
        // Found out before the scripts run, not after; the file itself is written only at the end.
        QString error;
        if (!CanWriteJUnitReport(options.junitPath, error))
            throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2").arg(options.junitPath, error).toStdString());
    }
    // Replaced by the result of RunScripts; on an exception the function is left by the rethrow,
    // without returning it.
    int status = ExitUsage;
    try {
        status = RunScripts(options);
    } catch (const std::exception& error) {
        // Whatever stopped the run, the JUnit file says so.
        QString ignored;
        // A second failure, in writing this file, is dropped on purpose: the exception that
        // stopped the run is the one the user needs to see. The bare throw then passes on the same
        // object, so main still picks its message by type.
        if (!options.junitPath.isEmpty())
            WriteJUnitReport(options.junitPath, {StartFailureResult(OneLine(QString::fromUtf8(error.what())))}, ignored);
        throw;
    }
    SetMessageSink({});
    return status;
}

} // namespace
} // namespace KovaScript

// Turns whatever the run throws into one error line and an exit status. The handlers are tried
// from top to bottom, so the general one must stay last.
int main(int argc, char** argv)
{
    using namespace KovaScript;
    // Qt's XML documents keep attributes in hash order; a fixed seed makes a scene-graph report
    // saved twice from one scene the same bytes, so that a recorded baseline diffs cleanly.
    qSetGlobalQHashSeed(0);
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program's own name, which the option parser must not take for a script.
    arguments.removeFirst();
    try {
        Options options = ParseOptions(arguments);
        return Run(options);
    } catch (const UsageError& error) {
        WriteErrorLine(QStringLiteral("kova-script: %1 (see kova-script --help)").arg(QString::fromUtf8(error.what())));
    } catch (const Fatal& error) {
        WriteErrorLine(QStringLiteral("kova-script: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        WriteErrorLine(QStringLiteral("kova-script: internal error: ") + QString::fromUtf8(error.what()));
    }
    // Reached only after an exception, where Run may have left before clearing the sink.
    SetMessageSink({});
    return ExitUsage;
}
