/*
 * Turns the parsed options into loaded plug-ins and into scene, snapshot and selection settings,
 * then runs one script and collects its results. Problems in the set-up end in a Fatal, while a
 * scene that does not open for a script, or a throw inside it, becomes a failed test in its
 * ScriptResult. An environment opened early by CheckScene or OpenSceneForFirstScript is handed to
 * RunScriptInFreshEnvironment, which owns it from then on and destroys it on return.
 * CheckSelection has to come before the first script, because SetSelection throws on a bad
 * expression and nothing here catches that.
 */
#include "ScriptRun.h"

#include "ErrorLocation.h"

#include "ArgumentText.h"

#include "Output.h"
#include "PluginLocator.h"

#include <QFileInfo>
#include <QJSEngine>

#include <chrono>
#include <memory>

namespace KovaScript {

void LoadPlugins(CommandRuntime& runtime, const Options& options)
{
    std::vector<QString> plugins = options.plugins;
    if (plugins.empty()) {
        const QStringList candidates = DefaultPluginCandidates();
        for (const QString& candidate : candidates) {
            // The first candidate that exists wins, so the order of the list is the order of
            // preference, and at most one default is loaded.
            if (QFileInfo::exists(candidate)) {
                plugins.push_back(candidate);
                break;
            }
        }
        if (plugins.empty())
            throw Fatal(QStringLiteral("cannot find the Debug plug-in %1 (looked for %2)")
                            .arg(QString::fromLatin1(DefaultPluginFileName), candidates.join(QStringLiteral(", ")))
                            .toStdString());
    }
    for (const QString& plugin : plugins) {
        std::shared_ptr<ZELStrongModule> module;
        try {
            // Plug-ins load in the order given, and the first one that fails ends the loop with
            // those before it already loaded.
            module = runtime.LoadModule(ArgumentBytes(plugin).toStdString());
        } catch (const std::exception& error) {
            const QString cause = OneLine(QString::fromUtf8(error.what()));
            // A cause that already names the plug-in is passed on as it is, so that the path does
            // not appear twice in the message.
            throw Fatal((cause.contains(plugin) ? cause
                                                : QStringLiteral("cannot load plug-in '%1': %2").arg(plugin, cause))
                            .toStdString());
        }
        // The globals every script has come first; a module may not hide them.
        const QString reserved = ReservedGlobalCause(QString::fromStdString(module->GetNamespace()));
        // The namespace is known only from the loaded module, so this check cannot come before
        // LoadModule.
        if (!reserved.isEmpty())
            throw Fatal(QStringLiteral("cannot load plug-in '%1': module %2 %3")
                            .arg(plugin, QString::fromStdString(module->GetName()), reserved)
                            .toStdString());
    }
}

SceneSettings SceneSettingsOf(const Options& options)
{
    // The values are matched to the fields by position: a change to the order of SceneSettings has
    // to be made here too, or width and height, say, could trade places without an error.
    return {options.scene, options.frameWidth, options.frameHeight,
            {static_cast<double>(options.loadTimeoutSeconds), static_cast<std::uint64_t>(options.loadMemoryLimitMb)}};
}

SnapshotSettings SnapshotSettingsOf(const Options& options, const QString& scriptPath)
{
    // A worker is given its project's name and results folder; a run in one process of one
    // project puts its results where a worker of it would.
    const bool oneProject = options.projectRuns.size() == 1;
    // Also filled by position. The project name comes from the single project run, else from the
    // only entry of options.projects, else it is empty. With no project runs and one project "a",
    // the name is "a" but the output folder stays as given.
    return {scriptPath,
            oneProject ? ProjectOutputFolder(options.outputFolder, options.projectRuns.front().name)
                       : options.outputFolder,
            options.root,
            options.updateSnapshots,
            options.snapshotPathTemplate,
            options.imageDefaults,
            options.performanceMaxSlowdown,
            oneProject                    ? options.projectRuns.front().name
            : options.projects.size() == 1 ? options.projects.front()
                                           : QString()};
}

TestSelection SelectionOf(const Options& options)
{
    TestSelection selection;
    selection.grep = QStringList(options.grep.begin(), options.grep.end());
    selection.grepInvert = QStringList(options.grepInvert.begin(), options.grepInvert.end());
    selection.titles = QStringList(options.selectTitles.begin(), options.selectTitles.end());
    selection.onlyTests = options.onlyTests;
    selection.forbidOnly = options.forbidOnly;
    selection.listing = options.listTests;
    return selection;
}

void CheckSelection(const Options& options)
{
    // The script engine's own reading of each expression, as the tests' titles will meet it.
    QJSEngine engine;
    QJSValue regExp = engine.globalObject().property(QStringLiteral("RegExp"));
    const auto check = [&](const std::vector<QString>& patterns, const char* option) {
        for (const QString& pattern : patterns) {
            // The engine does not throw a C++ exception for a bad pattern: the call returns the
            // script's SyntaxError as its value, which is why the result is tested with isError.
            const QJSValue compiled = regExp.callAsConstructor({pattern});
            if (compiled.isError())
                throw Fatal(QStringLiteral("%1: '%2' is not a regular expression: %3")
                                .arg(QString::fromLatin1(option), pattern,
                                     compiled.property(QStringLiteral("message")).toString())
                                .toStdString());
        }
    };
    check(options.grep, "--grep");
    check(options.grepInvert, "--grep-invert");
}

std::unique_ptr<ScriptEnvironment> CheckScene(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                              const SceneSettings& scene)
{
    try {
        // The constructor's std::runtime_error becomes a Fatal here, cut to one line;
        // OpenSceneForFirstScript relies on that type to recognise a scene that did not open.
        return std::make_unique<ScriptEnvironment>(runtime, namespaces, scene);
    } catch (const std::runtime_error& error) {
        throw Fatal(OneLine(QString::fromUtf8(error.what())).toStdString());
    }
}

std::unique_ptr<ScriptEnvironment> OpenSceneForFirstScript(CommandRuntime& runtime,
                                                           const std::vector<NamespaceInfo>& namespaces,
                                                           const SceneSettings& scene)
{
    try {
        return CheckScene(runtime, namespaces, scene);
    } catch (const Fatal&) {
        // The first script opens it again, and fails with the cause if it still cannot.
        return nullptr;
    }
}

ScriptResult RunScriptInFreshEnvironment(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                         const SceneSettings& scene, const TestSelection& selection,
                                         const ScriptSource& script, const TestObserver& observer,
                                         const std::function<void(ScriptEnvironment&)>& prepare,
                                         std::unique_ptr<ScriptEnvironment> opened)
{
    // The clock starts before the scene opens, so a script that opens its own scene has the load
    // counted in its time, and one given an opened environment does not.
    const auto start = std::chrono::steady_clock::now();
    ScriptResult result{script.name, {}, 0};
    bool completed = true;
    QString failure;
    int line = 0;
    std::unique_ptr<ScriptEnvironment> environment = std::move(opened);
    if (!environment) {
        try {
            environment = std::make_unique<ScriptEnvironment>(runtime, namespaces, scene);
        } catch (const std::runtime_error& error) {
            completed = false;
            failure = OneLine(QString::fromUtf8(error.what()));
        }
    }
    if (environment) {
        // The observer, the selection and whatever prepare sets must be in place before RunScript,
        // since the tests run inside that call.
        environment->SetTestObserver(observer);
        environment->SetSelection(selection);
        if (prepare)
            prepare(*environment);
        const ScriptEnvironment::Outcome outcome = environment->RunScript(script.code, script.name);
        // Copied before the outcome is looked at, so tests that ended before an uncaught throw are
        // kept, and the results outlive the environment.
        result.tests = environment->Tests();
        if (!outcome.completed) {
            completed = false;
            line = outcome.line;
            const QString where = outcome.line > 0 ? script.name + ':' + QString::number(outcome.line) : script.name;
            const QString message = WithoutTrailingLineFeeds(outcome.message);
            WriteErrorLine(VisibleText(where + ": " + message, true));
            failure = message + " (" + where + ")";
        }
    }
    result.seconds = SecondsSince(start);
    // A script without tests is one test only when it checked something, and is selected.
    QString ownSkipped;
    // Only a script that ran cleanly and reported no tests can be skipped. A failed one keeps
    // ownSkipped empty, so its failure is reported even when its name is not selected.
    if (result.tests.empty() && completed && environment) {
        if (selection.listing)
            ownSkipped = QStringLiteral("listed");
        else if (environment->HostCalls() == 0)
            ownSkipped = QStringLiteral("the script has no tests and calls nothing");
        else if (!environment->Selected(script.name))
            ownSkipped = QStringLiteral("not selected");
    }
    // A script with three tests that then throws outside them gives four results; one with three
    // tests that completes gives just those three.
    if (result.tests.empty() || !completed) {
        // The script's own test case takes the time its tests did not, so that the tests' times
        // add up to the script's.
        double outside = result.seconds;
        // With 10 seconds for the script and tests of 3 and 4 seconds, the script's own test case
        // gets 3. Should the tests add up to more than the script, the value is held at 0.
        for (const TestResult& test : result.tests)
            outside -= test.seconds;
        TestResult own;
        own.name = script.name;
        own.passed = completed;
        own.message = failure;
        own.seconds = outside > 0 ? outside : 0;
        own.line = line;
        own.codeFrame = CodeFrame(script.code, line);
        // passed was set from completed, which is true whenever a reason to skip exists, so it has
        // to be cleared here.
        if (!ownSkipped.isEmpty()) {
            own.passed = false;
            own.skipped = true;
            own.message = ownSkipped;
        }
        result.tests.push_back(own);
        // The observer's ended callback is optional, so it is tested before the call.
        if (observer.ended)
            observer.ended(own, true);
    }
    return result;
}

} // namespace KovaScript
