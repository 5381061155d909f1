#include "ScriptRun.h"

#include "ErrorLocation.h"

#include "Output.h"
#include "PluginLocator.h"

#include <QFileInfo>

#include <chrono>
#include <memory>

namespace KovaScript {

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

SceneSettings SceneSettingsOf(const Options& options)
{
    return {options.scene, options.frameWidth, options.frameHeight,
            {static_cast<double>(options.loadTimeoutSeconds), static_cast<std::uint64_t>(options.loadMemoryLimitMb)}};
}

std::unique_ptr<ScriptEnvironment> CheckScene(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                              const SceneSettings& scene)
{
    try {
        return std::make_unique<ScriptEnvironment>(runtime, namespaces, scene);
    } catch (const std::runtime_error& error) {
        throw Fatal(OneLine(QString::fromUtf8(error.what())).toStdString());
    }
}

ScriptResult RunScriptInFreshEnvironment(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                         const SceneSettings& scene, const ScriptSource& script,
                                         const TestObserver& observer,
                                         const std::function<void(ScriptEnvironment&)>& prepare,
                                         std::unique_ptr<ScriptEnvironment> opened)
{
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
        environment->SetTestObserver(observer);
        if (prepare)
            prepare(*environment);
        const ScriptEnvironment::Outcome outcome = environment->RunScript(script.code, script.name);
        result.tests = environment->Tests();
        if (!outcome.completed) {
            completed = false;
            line = outcome.line;
            const QString where = outcome.line > 0 ? script.name + ':' + QString::number(outcome.line) : script.name;
            const QString message = WithoutTrailingLineFeeds(outcome.message);
            WriteErrorLine(where + ": " + message);
            failure = message + " (" + where + ")";
        }
    }
    result.seconds = SecondsSince(start);
    if (result.tests.empty() || !completed) {
        // The script's own test case takes the time its tests did not, so that the tests' times
        // add up to the script's.
        double outside = result.seconds;
        for (const TestResult& test : result.tests)
            outside -= test.seconds;
        TestResult own;
        own.name = script.name;
        own.passed = completed;
        own.message = failure;
        own.seconds = outside > 0 ? outside : 0;
        own.line = line;
        own.codeFrame = CodeFrame(script.code, line);
        result.tests.push_back(own);
        if (observer.ended)
            observer.ended(own, true);
    }
    return result;
}

} // namespace KovaScript
