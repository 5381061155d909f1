#include "ScriptEnvironment.h"

#include <QQmlEngine>
#include <QStringList>

#include <stdexcept>

namespace KovaScript {
namespace {

// The file name the engine gives the start-up code; frames from it are skipped when an error
// is traced back to the line of the script that caused it.
const QString StartupFileName = QStringLiteral("kova-script-startup.js");

// Wraps the bridge's methods in the globals of a script. Runs once per engine, before the
// script; helpers the runner itself needs are non-enumerable and read-only.
const char* const StartupCode = R"JS(
(function (host, global, namespaces, viewerFunctions) {
    function hidden(name, value) {
        Object.defineProperty(global, name, {value: value, writable: false, enumerable: false, configurable: false});
    }
    function forwarder(call, scope, name) {
        return function () { return call(scope, name, Array.prototype.slice.call(arguments)); };
    }
    global.print = function print() {
        var texts = [];
        for (var index = 0; index < arguments.length; ++index)
            texts.push(String(arguments[index]));
        host.write(texts.join(" ") + "\n");
    };
    global.test = function test(name, fn) {
        host.beginTest(String(name));
        try {
            if (typeof fn !== "function")
                throw new TypeError("test(name, fn): fn is not a function");
            fn();
        } catch (error) {
            host.endTest(false, error);
            return;
        }
        host.endTest(true, undefined);
    };
    var invoke = function (scope, name, args) { return host.invoke(scope, name, args); };
    namespaces.forEach(function (space) {
        var object = {};
        space.commands.forEach(function (name) { object[name] = forwarder(invoke, space.name, name); });
        global[space.name] = object;
    });
    var viewerCall = function (scope, name, args) { return host.viewer(name, args); };
    var viewer = {};
    viewerFunctions.forEach(function (name) { viewer[name] = forwarder(viewerCall, "Viewer", name); });
    global.Viewer = viewer;
    hidden("__kovaScriptCompleted", function () { host.completed(); });
    // An indirect eval runs in the global scope, so var and function declarations of one line
    // stay for the next; the engine takes it for a direct one inside strict code, hence none here.
    var globalEval = eval;
    hidden("__kovaEvaluateLine", function (code) {
        var value = globalEval(code);
        host.completed();
        return value;
    });
    // How an interactive line's value is shown: texts and arrays as their literals.
    hidden("__kovaShow", function (value) {
        if (typeof value === "string" || Array.isArray(value))
            return JSON.stringify(value);
        return String(value);
    });
})
)JS";

// Appended after a script on lines of its own: only a script that ran to its end calls it.
const QString CompletionCall = QStringLiteral("\n;__kovaScriptCompleted();\n");

QJSValue StringArray(QJSEngine& engine, const QStringList& texts)
{
    QJSValue array = engine.newArray(static_cast<uint>(texts.size()));
    for (int index = 0; index < texts.size(); ++index)
        array.setProperty(static_cast<quint32>(index), texts[index]);
    return array;
}

// The engine's stack lines read "function@file:line"; the first frame outside the start-up
// code is the script line that made the call.
int ScriptLine(const QJSValue& error)
{
    const QStringList frames = error.property(QStringLiteral("stack")).toString().split('\n', Qt::SkipEmptyParts);
    for (const QString& frame : frames) {
        const int colon = frame.lastIndexOf(':');
        if (colon < 0)
            continue;
        const QString file = frame.left(colon);
        if (file.endsWith(StartupFileName))
            continue;
        bool isNumber = false;
        const int line = frame.mid(colon + 1).toInt(&isNumber);
        if (isNumber && line > 0)
            return line;
    }
    const QJSValue line = error.property(QStringLiteral("lineNumber"));
    return line.isNumber() ? line.toInt() : 0;
}

} // namespace

ScriptEnvironment::ScriptEnvironment(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                     const SceneSettings& scene)
    : m_viewer(scene), m_bridge(runtime, m_viewer)
{
    m_bridge.SetEngine(&m_engine);
    // The bridge belongs to this object, not to the engine's garbage collector.
    QQmlEngine::setObjectOwnership(&m_bridge, QQmlEngine::CppOwnership);

    QJSValue spaces = m_engine.newArray(static_cast<uint>(namespaces.size()));
    for (std::size_t index = 0; index < namespaces.size(); ++index) {
        QStringList commands;
        for (const CommandInfo& command : namespaces[index].commands)
            commands << QString::fromStdString(command.name);
        QJSValue space = m_engine.newObject();
        space.setProperty(QStringLiteral("name"), QString::fromStdString(namespaces[index].scriptNamespace));
        space.setProperty(QStringLiteral("commands"), StringArray(m_engine, commands));
        spaces.setProperty(static_cast<quint32>(index), space);
    }
    QStringList viewerFunctions;
    for (const ViewerModule::FunctionInfo& function : ViewerModule::Functions())
        viewerFunctions << QString::fromLatin1(function.name);

    QJSValue install = m_engine.evaluate(QString::fromUtf8(StartupCode), StartupFileName);
    const QJSValue installed = install.call({m_engine.newQObject(&m_bridge), m_engine.globalObject(), spaces,
                                             StringArray(m_engine, viewerFunctions)});
    if (install.isError() || installed.isError())
        throw std::logic_error("kova-script: the start-up code failed: " +
                               (install.isError() ? install : installed).toString().toStdString());
}

ScriptEnvironment::Outcome ScriptEnvironment::RunScript(const QString& code, const QString& fileName)
{
    m_bridge.ResetCompleted();
    const QJSValue result = m_engine.evaluate(code + CompletionCall, fileName);
    // A script cut short (an open block or comment at its end) fails to parse in the completion
    // call's lines, with a message about those. Since it parses no better without them, evaluating
    // it alone runs nothing and lets the parser speak of the script's own text.
    const int scriptLines = code.count('\n') + 1;
    if (!m_bridge.Completed() && result.isError() &&
        result.property(QStringLiteral("name")).toString() == QLatin1String("SyntaxError") &&
        result.property(QStringLiteral("lineNumber")).toInt() > scriptLines)
        return Finish(m_engine.evaluate(code, fileName));
    return Finish(result);
}

ScriptEnvironment::Outcome ScriptEnvironment::RunLine(const QString& code)
{
    m_bridge.ResetCompleted();
    return Finish(m_engine.globalObject().property(QStringLiteral("__kovaEvaluateLine")).call({code}));
}

QString ScriptEnvironment::Show(const QJSValue& value)
{
    return m_engine.globalObject().property(QStringLiteral("__kovaShow")).call({value}).toString();
}

ScriptEnvironment::Outcome ScriptEnvironment::Finish(const QJSValue& result)
{
    Outcome outcome;
    outcome.completed = m_bridge.Completed();
    if (outcome.completed) {
        outcome.value = result;
        return outcome;
    }
    outcome.message = DescribeThrown(result);
    outcome.line = result.isError() ? ScriptLine(result) : 0;
    return outcome;
}

} // namespace KovaScript
