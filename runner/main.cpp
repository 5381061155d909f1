// kova-script: runs test scripts against the reference viewer with the loaded plug-ins'
// commands. See HelpText (Options.cpp) for the command line.

#include "CommandListing.h"
#include "InteractiveInput.h"
#include "JUnitReport.h"
#include "Options.h"
#include "Output.h"
#include "PluginLocator.h"
#include "ScriptEnvironment.h"
#include "Versions.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace KovaScript {
namespace {

constexpr int ExitPassed = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// A run stops with ExitUsage and one line on standard error.
class Fatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString OneLine(const QString& text)
{
    return text.simplified();
}

QString WithoutTrailingLineFeeds(QString text)
{
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

void LoadPlugins(CommandRuntime& runtime, const Options& options)
{
    std::vector<QString> plugins = options.plugins;
    if (plugins.empty()) {
        const QStringList candidates = DefaultPluginCandidates();
        for (const QString& candidate : candidates) {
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
            module = runtime.LoadModule(plugin.toStdString());
        } catch (const std::exception& error) {
            const QString cause = OneLine(QString::fromUtf8(error.what()));
            throw Fatal((cause.contains(plugin) ? cause
                                                : QStringLiteral("cannot load plug-in '%1': %2").arg(plugin, cause))
                            .toStdString());
        }
        // The globals every script has come first; a module may not hide them.
        const QString reserved = ReservedGlobalCause(QString::fromStdString(module->GetNamespace()));
        if (!reserved.isEmpty())
            throw Fatal(QStringLiteral("cannot load plug-in '%1': module %2 %3")
                            .arg(plugin, QString::fromStdString(module->GetName()), reserved)
                            .toStdString());
    }
}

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

SceneSettings SceneOf(const Options& options)
{
    return {options.scene, options.frameWidth, options.frameHeight};
}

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
    if (result.tests.empty() || !completed)
        result.tests.push_back({name, completed, completed ? QString() : failure, seconds});
    return result;
}

ScriptEnvironment* OpenEnvironment(std::unique_ptr<ScriptEnvironment>& holder, CommandRuntime& runtime,
                                   const std::vector<NamespaceInfo>& namespaces, const Options& options)
{
    try {
        holder = std::make_unique<ScriptEnvironment>(runtime, namespaces, SceneOf(options));
    } catch (const std::runtime_error& error) {
        throw Fatal(OneLine(QString::fromUtf8(error.what())).toStdString());
    }
    return holder.get();
}

ScriptResult RunScript(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces, const Options& options,
                       const ScriptSource& script)
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ScriptEnvironment> holder;
    ScriptEnvironment& environment = *OpenEnvironment(holder, runtime, namespaces, options);
    const ScriptEnvironment::Outcome outcome = environment.RunScript(script.code, script.name);
    QString failure;
    if (!outcome.completed) {
        failure = outcome.message;
        const QString where = outcome.line > 0 ? script.name + ':' + QString::number(outcome.line) : script.name;
        WriteErrorLine(where + ": " + WithoutTrailingLineFeeds(failure));
    }
    return Collect(script.name, environment.Tests(), outcome.completed, failure, SecondsSince(start));
}

ScriptResult RunInteractive(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                            const Options& options)
{
    const QString name = QStringLiteral("<stdin>");
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ScriptEnvironment> holder;
    ScriptEnvironment& environment = *OpenEnvironment(holder, runtime, namespaces, options);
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
            WriteOut(environment.Show(outcome.value) + "\n");
        }
    }
    input.Finish();
    return Collect(name, environment.Tests(), allCompleted, lastFailure, SecondsSince(start));
}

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

    // Commands print through the same stream as print(), so their lines keep their order.
    SetMessageSink([](const std::wstring& text) { WriteOut(QString::fromStdWString(text)); });

    CommandRuntime runtime;
    LoadPlugins(runtime, options);
    const std::vector<NamespaceInfo> namespaces = runtime.List();
    if (options.list) {
        WriteOut(ListCommands(namespaces));
        return ExitPassed;
    }
    ReadScripts(options);
    if (!options.junitPath.isEmpty()) {
        // Found out before the scripts run, not after.
        QFile junit(options.junitPath);
        if (!junit.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2")
                            .arg(options.junitPath, junit.errorString())
                            .toStdString());
    }

    std::vector<ScriptResult> results;
    for (const ScriptSource& script : options.scripts)
        results.push_back(RunScript(runtime, namespaces, options, script));
    if (options.interactive)
        results.push_back(RunInteractive(runtime, namespaces, options));

    int passed = 0;
    int failed = 0;
    for (const ScriptResult& script : results)
        for (const TestResult& test : script.tests)
            (test.passed ? passed : failed) += 1;
    WriteOut(QStringLiteral("%1 passed, %2 failed\n").arg(passed).arg(failed));

    if (!options.junitPath.isEmpty()) {
        QString error;
        if (!WriteJUnitReport(options.junitPath, results, error))
            throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2").arg(options.junitPath, error).toStdString());
    }
    SetMessageSink({});
    return failed == 0 ? ExitPassed : ExitFailed;
}

} // namespace
} // namespace KovaScript

int main(int argc, char** argv)
{
    using namespace KovaScript;
    // Qt's XML documents keep attributes in hash order; a fixed seed makes a scene-graph report
    // saved twice from one scene the same bytes, so that a recorded baseline diffs cleanly.
    qSetGlobalQHashSeed(0);
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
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
    SetMessageSink({});
    return ExitUsage;
}
