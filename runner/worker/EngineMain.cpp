// The engine library's side of kova-script: scripts run in this process (see Engine.h).

#include "CommandListing.h"
#include "Engine.h"
#include "FailureLimit.h"
#include "InteractiveInput.h"
#include "Output.h"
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

// Scripts run in this process tell the caller's reporters what they do, as a worker tells its
// coordinator: output, tests, snapshot outcomes, each under the index of the script running.
class InProcessEvents {
public:
    // The output callbacks capture this and read m_script when text arrives, so the text goes to
    // the script that began last. The object must stay where it is while they are installed, which
    // is why it cannot be copied.
    explicit InProcessEvents(RunReporter& events) : m_events(events)
    {
        RedirectOutput([this](const std::string& text) { m_events.Output(m_script, text); },
                       [this](const std::string& line) { m_events.ErrorLine(m_script, line); });
        SetMessageSink([](const std::wstring& text) { WriteOut(QString::fromStdWString(text)); });
    }
    // Empty functions replace the callbacks that point into this object, which would otherwise be
    // left holding a dangling pointer.
    ~InProcessEvents()
    {
        SetMessageSink({});
        RedirectOutput({}, {});
    }
    InProcessEvents(const InProcessEvents&) = delete;
    InProcessEvents& operator=(const InProcessEvents&) = delete;

    // A run of --repeat-each names its tests as the coordinator does (RepeatedName).
    void ScriptBegins(int script, const QString& name, int repeat = 0)
    {
        m_script = script;
        m_name = name;
        m_repeat = repeat;
        // A test name left over from the script before would otherwise be given this script's
        // snapshots.
        m_openTests.clear();
        m_events.ScriptBegins(script, name, 1);
    }

    // The callbacks capture this and must not outlive the object. They keep m_openTests as a
    // stack: a test begun inside another is pushed on top of it, so the back is the innermost test
    // still running.
    TestObserver Observer()
    {
        return {[this](const QString& name) {
                    m_openTests.push_back(RepeatedName(name, m_repeat));
                    m_events.TestBegins(m_script, m_openTests.back());
                },
                [this](const TestResult& result, bool ofScript) {
                    // A result of the script itself can come without a begin, as RunInteractive
                    // sends it, so it must not take a test off the stack.
                    if (!ofScript && !m_openTests.empty())
                        m_openTests.pop_back();
                    // Only the copy gets the repeat's name. ScriptEnds renames the tests of the
                    // final result on its own.
                    TestResult named = result;
                    named.name = RepeatedName(result.name, m_repeat);
                    m_events.TestEnds(m_script, {named, 1, ofScript});
                }};
    }

    // The snapshot's files are written before the check returns; one that cannot be written
    // fails the check.
    void Snapshot(const Kova::Snapshot::SnapshotOutcome& outcome)
    {
        // The names in m_openTests already carry the repeat; the script's name, used outside any
        // test, gets it here.
        m_events.Snapshot(m_script, m_openTests.empty() ? RepeatedName(m_name, m_repeat) : m_openTests.back(), outcome);
    }

    // The result is taken by value: the renaming stays in this copy, and RunInProcess goes on
    // counting from its own.
    void ScriptEnds(ScriptResult result)
    {
        for (TestResult& test : result.tests)
            test.name = RepeatedName(test.name, m_repeat);
        m_events.ScriptEnds(m_script, result, true);
    }

private:
    RunReporter& m_events;
    int m_script = 0;
    int m_repeat = 0;
    QString m_name;
    std::vector<QString> m_openTests;
};

// Runs the whole session in one environment, piece by piece. A piece that fails is written as an
// error and the next one is read; the failure comes back in the result at the end.
ScriptResult RunInteractive(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                            const Options& options, const TestObserver& observer)
{
    const QString name = QStringLiteral("<stdin>");
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ScriptEnvironment> environment;
    try {
        environment = std::make_unique<ScriptEnvironment>(runtime, namespaces, SceneSettingsOf(options));
    } catch (const std::runtime_error& error) {
        // Without an environment there is nothing to run the input in, so this is thrown on
        // instead of being recorded as a failed test.
        throw Fatal(OneLine(QString::fromUtf8(error.what())).toStdString());
    }
    environment->SetTestObserver(observer);
    // Prompts are for a terminal at both ends; with input or output piped, "> " would end up among
    // the script's output.
    const bool prompt = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    InteractiveInput input(std::cin, prompt, [&](const QString& code) { return environment->NeedsMoreLines(code); });
    bool allCompleted = true;
    QString lastFailure;
    InteractiveInput::Piece piece;
    while (input.Next(piece)) {
        const ScriptEnvironment::Outcome outcome = environment->RunLine(piece.code, piece.firstLine);
        if (!outcome.completed) {
            allCompleted = false;
            lastFailure = outcome.message;
            WriteErrorLine(name + ':' + QString::number(outcome.line > 0 ? outcome.line : piece.firstLine) + ": " +
                           WithoutTrailingLineFeeds(outcome.message));
        } else if (!outcome.value.isUndefined()) {
            WriteOut(environment->Show(outcome.value) + "\n");
        }
    }
    input.Finish();
    // A session without test() calls is one test; one that failed anywhere is one more, named
    // after the input, besides the tests that ran.
    const double seconds = SecondsSince(start);
    ScriptResult result{name, environment->Tests(), seconds};
    // Two test() calls that pass and a later line that throws give three results, the third a
    // failure named "<stdin>". A session with neither tests nor failures gives one result, which
    // passes.
    if (result.tests.empty() || !allCompleted) {
        result.tests.push_back({name, allCompleted, allCompleted ? QString() : lastFailure, seconds});
        // Told as a script's own case is, so that its line shows with the others.
        if (observer.ended)
            observer.ended(result.tests.back(), true);
    }
    return result;
}

// Every script in this process, one after the other: what -i needs, and the baseline the
// workers are measured against.
int RunInProcess(const Options& options, const std::vector<ScriptSource>& scripts, RunReporter& events)
{
    CheckSelection(options);
    const TestSelection selection = SelectionOf(options);
    CommandRuntime runtime;
    LoadPlugins(runtime, options);
    const std::vector<NamespaceInfo> namespaces = runtime.List();
    // Declared after the runtime and the namespaces, so it is destroyed before them. It stays null
    // when there are no scripts, and RunInteractive makes an environment of its own.
    std::unique_ptr<ScriptEnvironment> opened;
    if (!scripts.empty())
        opened = CheckScene(runtime, namespaces, SceneSettingsOf(options));

    InProcessEvents run(events);
    // The interactive session counts as one more script: with three scripts and -i the total is 4,
    // and the session has index 3.
    events.RunBegins({static_cast<int>(scripts.size() + (options.interactive ? 1 : 0)), 1, 1, options.shardIndex,
                      options.shardCount});
    FailureLimit failures(options.maxFailures);
    int notBegun = 0;
    for (std::size_t index = 0; index < scripts.size(); ++index) {
        const ScriptSource& script = scripts[index];
        // Past the limit the remaining scripts are still reported, each with an end but no begin,
        // so that no index goes without a result. They are not added to the failure count.
        if (failures.Reached()) {
            events.ScriptEnds(static_cast<int>(index), NotRun(script, "not run: " + failures.Reason()), true);
            ++notBegun;
            continue;
        }
        run.ScriptBegins(static_cast<int>(index), script.name, script.repeat);
        // The environment CheckScene opened is handed over with the first script. The snapshot
        // settings are made anew for each script because they depend on its path.
        const ScriptResult result = RunScriptInFreshEnvironment(
            runtime, namespaces, SceneSettingsOf(options), selection, script, run.Observer(),
            [&](ScriptEnvironment& environment) {
                environment.SetSnapshots(SnapshotSettingsOf(options, script.path),
                                         [&run](const Kova::Snapshot::SnapshotOutcome& outcome) { run.Snapshot(outcome); });
            },
            std::move(opened));
        run.ScriptEnds(result);
        failures.Count(result.tests);
    }
    // The session comes after the scripts, and its failures count towards the exit code as theirs
    // do.
    if (options.interactive) {
        run.ScriptBegins(static_cast<int>(scripts.size()), QStringLiteral("<stdin>"));
        const ScriptResult result = RunInteractive(runtime, namespaces, options, run.Observer());
        run.ScriptEnds(result);
        failures.Count(result.tests);
    }
    if (notBegun > 0)
        events.RunStopped(failures.Summary(notBegun));
    events.RunEnds();
    return failures.Failed() == 0 ? ExitPassed : ExitFailed;
}

// Loads the plugins and lists them without making a script environment.
int ListCommandsOfPlugins(const Options& options)
{
    CommandRuntime runtime;
    LoadPlugins(runtime, options);
    WriteOut(ListCommands(runtime.List()));
    return ExitPassed;
}

// The initializers go by position and must keep the order of the struct's members. The object has
// static storage, so the pointer handed out below stays valid after the call.
const EngineEntryPoints kEntryPoints{&RunWorker, &RunInProcess, &ListCommandsOfPlugins};

} // namespace
} // namespace KovaScript

// C linkage keeps the name unmangled, so the function can be looked up by its plain name.
extern "C" const KovaScript::EngineEntryPoints* KovaScriptEngineEntryPoints()
{
    return &KovaScript::kEntryPoints;
}
