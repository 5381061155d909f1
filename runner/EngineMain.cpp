// The engine library's side of kova-script: scripts run in this process (see Engine.h).

#include "CommandListing.h"
#include "Engine.h"
#include "InProcessSnapshots.h"
#include "InteractiveInput.h"
#include "Output.h"
#include "RunFiles.h"
#include "ScriptEnvironment.h"
#include "ScriptRun.h"
#include "Worker.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace KovaScript {
namespace {

// A script without test() calls is one test; an uncaught error is one more failed test, named
// after the script, besides the tests that ran before it.
ScriptResult Collect(const QString& name, const std::vector<TestResult>& tests, bool completed, const QString& failure,
                     double seconds)
{
    ScriptResult result{name, tests, seconds};
    // A completed script with no tests gets one passed test with an empty message. One that ran
    // two passing tests and then threw ends with three, the last failed. The added test carries
    // the time of the whole script.
    if (result.tests.empty() || !completed)
        result.tests.push_back({name, completed, completed ? QString() : failure, seconds});
    return result;
}

// The holder owns the environment, so the returned pointer is valid only while the holder keeps
// it. A runtime_error from the constructor ends the run as Fatal, its text put through OneLine
// first; the logic_error that ScriptEnvironment throws when its start-up code fails is not a
// runtime_error and passes through unchanged.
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

// One environment serves the whole session, so what a statement defines is there for the next. A
// failing statement is reported and the loop goes on. However many fail, Collect adds a single
// failed test, with the message of the last one: three passed tests and two failing statements
// count as 3 passed, 1 failed.
ScriptResult RunInteractive(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                            const Options& options)
{
    const QString name = QStringLiteral("<stdin>");
    const auto start = std::chrono::steady_clock::now();
    // Declared before input, whose callback uses the environment, so that it is destroyed after
    // it.
    std::unique_ptr<ScriptEnvironment> holder;
    ScriptEnvironment& environment = *OpenEnvironment(holder, runtime, namespaces, options);
    // Both ends must be terminals: with input or output redirected, no prompt is asked for.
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
            // The line is 0 when the engine gave none, as for a thrown value that is not an Error
            // object; the first line of the piece then stands in.
            WriteErrorLine(name + ':' + QString::number(outcome.line > 0 ? outcome.line : piece.firstLine) + ": " +
                           WithoutTrailingLineFeeds(outcome.message));
        } else if (!outcome.value.isUndefined()) {
            WriteOut(environment.Show(outcome.value) + "\n");
        }
    }
    input.Finish();
    return Collect(name, environment.Tests(), allCompleted, lastFailure, SecondsSince(start));
}

// Every script in this process, one after the other: what -i needs, and the baseline the
// workers are measured against.
int RunInProcess(const Options& options, const std::vector<ScriptSource>& scripts)
{
    // Taken before the plug-ins load and the scene is checked, so the duration given to the HTML
    // report includes both.
    const auto start = std::chrono::steady_clock::now();
    CommandRuntime runtime;
    LoadPlugins(runtime, options);
    const std::vector<NamespaceInfo> namespaces = runtime.List();
    // With -i alone this check is skipped, and OpenEnvironment turns a failure to set up the
    // session into Fatal.
    if (!scripts.empty())
        CheckScene(runtime, namespaces, SceneSettingsOf(options));

    std::vector<ScriptResult> results;
    std::vector<std::vector<TestAttachment>> attachments;
    InProcessSnapshots snapshots;
    for (const ScriptSource& script : scripts) {
        results.push_back(RunScriptInFreshEnvironment(
            runtime, namespaces, SceneSettingsOf(options), script, [&](ScriptEnvironment& environment) {
                snapshots.Attach(environment, {script.path, options.outputFolder, options.updateSnapshots});
            }));
        // Called once after each script, so that attachments[n] belongs to results[n] and nothing
        // carries over to the next script.
        attachments.push_back(snapshots.ScriptEnded());
    }
    if (options.interactive)
        results.push_back(RunInteractive(runtime, namespaces, options));

    int passed = 0;
    int failed = 0;
    for (const ScriptResult& script : results)
        for (const TestResult& test : script.tests)
            (test.passed ? passed : failed) += 1;
    if (snapshots.Updated() > 0)
        WriteOut(QStringLiteral("updated %1 snapshots\n").arg(snapshots.Updated()));
    WriteOut(QStringLiteral("%1 passed, %2 failed\n").arg(passed).arg(failed));
    // The counts are already printed here, so a Fatal from either file follows them. A failure of
    // the JUnit file also leaves the HTML report unwritten.
    WriteJUnitOrFail(options, results);
    WriteHtmlOrFail(options, results, attachments, SecondsSince(start));
    return failed == 0 ? ExitPassed : ExitFailed;
}

int ListCommandsOfPlugins(const Options& options)
{
    CommandRuntime runtime;
    LoadPlugins(runtime, options);
    WriteOut(ListCommands(runtime.List()));
    return ExitPassed;
}

// The order must follow the fields of EngineEntryPoints.
const EngineEntryPoints kEntryPoints{&RunWorker, &RunInProcess, &ListCommandsOfPlugins};

} // namespace
} // namespace KovaScript

// C linkage keeps the exported name unmangled. The table has static storage, so the caller must
// not free it.
extern "C" const KovaScript::EngineEntryPoints* KovaScriptEngineEntryPoints()
{
    return &KovaScript::kEntryPoints;
}
