/*
 * Carries a script's calls into C++ and keeps the record of its tests. A command call has its
 * arguments converted to weak values, goes to the runtime, and has its result converted back;
 * Viewer and snapshot calls pass their arguments on as engine values. Exceptions from these calls
 * stop here and become errors thrown in the engine, so SetEngine has to come before the first of
 * them. beginTest pushes onto a stack that endTest pops, so the two must come in pairs, innermost
 * test first; finished and skipped tests gather in the one list that Tests() returns.
 */
#include "ScriptBridge.h"

#include "ErrorLocation.h"

#include "Output.h"
#include "ScriptValues.h"
#include "ViewerModule.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QJSEngine>
#include <QJSValueIterator>

#include <stdexcept>

namespace KovaScript {
namespace {

// Reads length once and then each index in turn, so a missing element arrives as undefined and
// keeps its place; a length that is no number gives an empty list.
std::vector<QJSValue> Items(const QJSValue& array)
{
    const quint32 length = array.property(QStringLiteral("length")).toUInt();
    std::vector<QJSValue> items;
    items.reserve(length);
    for (quint32 index = 0; index < length; ++index)
        items.push_back(array.property(index));
    return items;
}

// A failure's text is bytes: UTF-8, except what the scene-graph comparison itself fails with
// (Debug.CompareSceneGraphReport's own text, as the runtime's FailureSource tells). That is
// narrow text, one byte per character: its mismatch keeps only the low 8 bits of each character,
// and its other failures are ASCII. It is shown as Latin-1, so that what the comparison narrowed
// is shown as it is rather than read again as UTF-8.
QString FailureText(const QString& qualified, const char* bytes,
                    CommandRuntime::FailureSource source = CommandRuntime::FailureSource::Runtime)
{
    const QByteArray raw(bytes);
    if (source == CommandRuntime::FailureSource::Command &&
        qualified == QLatin1String("Debug.CompareSceneGraphReport"))
        return QString::fromLatin1(raw);
    return QString::fromUtf8(raw);
}

} // namespace

QString DescribeThrown(const QJSValue& thrown)
{
    if (!thrown.isError())
        return thrown.toString();
    const QString kind = thrown.property(QStringLiteral("name")).toString();
    const QString message = thrown.property(QStringLiteral("message")).toString();
    return kind == QLatin1String("Error") ? message : kind + ": " + message;
}

QString ScriptBridge::Describe(const QJSValue& thrown) const
{
    const QString hint = m_hints.Describe(thrown);
    return hint.isEmpty() ? DescribeThrown(thrown) : hint;
}

ScriptBridge::ScriptBridge(CommandRuntime& runtime, ViewerModule& viewer)
    : m_runtime(runtime), m_viewer(viewer), m_snapshots(runtime, viewer)
{
}

// Converts the arguments completely, named or positional, before the runtime is called, so a
// command does not start when one of them turns out to be unusable.
QJSValue ScriptBridge::invoke(const QString& scriptNamespace, const QString& command, const QJSValue& args)
{
    ++m_hostCalls;
    const QString qualified = scriptNamespace + '.' + command;
    // Starts as Runtime because the conversions below can throw before the runtime is called;
    // their text is UTF-8, even when the command is the scene-graph comparison.
    CommandRuntime::FailureSource failureSource = CommandRuntime::FailureSource::Runtime;
    try {
        const std::vector<QJSValue> values = Items(args);
        std::shared_ptr<WeakValue> result;
        // No command takes an object as a value, so a lone plain object can only be a set of
        // named arguments, whatever the number of arguments the command has.
        if (values.size() == 1 && IsPlainObject(values[0])) {
            CommandRuntime::NamedArguments named;
            QJSValueIterator property(values[0]);
            while (property.hasNext()) {
                property.next();
                std::optional<WeakValue> value = ToWeakValue(property.value());
                if (!value)
                    throw std::runtime_error(QStringLiteral("%1: argument '%2' is %3, which no command takes")
                                                 .arg(qualified, property.name(), DescribeScriptValue(property.value()))
                                                 .toStdString());
                named.emplace_back(property.name().toStdString(), std::make_shared<WeakValue>(std::move(*value)));
            }
            result = m_runtime.InvokeNamed(scriptNamespace.toStdString(), command.toStdString(), named, &failureSource);
        } else {
            std::vector<std::shared_ptr<WeakValue>> positional;
            for (std::size_t index = 0; index < values.size(); ++index) {
                std::optional<WeakValue> value = ToWeakValue(values[index]);
                if (!value)
                    throw std::runtime_error(
                        QStringLiteral("%1: argument %2 is %3, which no command takes (named arguments go in "
                                       "one plain object, given alone)")
                            .arg(qualified)
                            .arg(index + 1)
                            .arg(DescribeScriptValue(values[index]))
                            .toStdString());
                positional.push_back(std::make_shared<WeakValue>(std::move(*value)));
            }
            result = m_runtime.Invoke(scriptNamespace.toStdString(), command.toStdString(), positional, &failureSource);
        }
        if (!result)
            return QJSValue(QJSValue::UndefinedValue);
        return ToScriptValue(*m_engine, *result);
    } catch (const std::exception& error) {
        m_engine->throwError(FailureText(qualified, error.what(), failureSource));
    } catch (...) {
        m_engine->throwError(qualified + ": failed with an unknown error");
    }
    // throwError only marks the error in the engine, which raises it in the script once this
    // method has returned; the value returned here is then dropped.
    return QJSValue(QJSValue::UndefinedValue);
}

QJSValue ScriptBridge::viewer(const QString& function, const QJSValue& args)
{
    ++m_hostCalls;
    try {
        return m_viewer.Call(*m_engine, function, Items(args));
    } catch (const std::exception& error) {
        m_engine->throwError(FailureText("Viewer." + function, error.what()));
    } catch (...) {
        m_engine->throwError("Viewer." + function + ": failed with an unknown error");
    }
    return QJSValue(QJSValue::UndefinedValue);
}

QJSValue ScriptBridge::snapshot(const QString& function, const QJSValue& args)
{
    ++m_hostCalls;
    try {
        return m_snapshots.Call(*m_engine, function, Items(args));
    } catch (const std::exception& error) {
        m_engine->throwError(QString::fromUtf8(error.what()));
    } catch (...) {
        m_engine->throwError("snapshot." + function + ": failed with an unknown error");
    }
    return QJSValue(QJSValue::UndefinedValue);
}

void ScriptBridge::write(const QString& text)
{
    ++m_hostCalls;
    WriteOut(text);
}

// A pass of events may settle the promise, so settled is read again before the next one. A pass
// that handles nothing, or a thread without a dispatcher, ends the wait with the state as it then
// stands. The result says only whether the promise settled; whether it was fulfilled is kept in
// the state object.
bool ScriptBridge::settle(const QJSValue& state)
{
    // The engine runs a promise's reactions as events of this thread; with none left to run, a
    // promise still pending can never settle (the engine has no timers).
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (!state.property(QStringLiteral("settled")).toBool()) {
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents))
            return state.property(QStringLiteral("settled")).toBool();
    }
    return true;
}

void ScriptBridge::beginTest(const QString& name)
{
    // The clock starts before the observer is told, so the observer's own time counts towards the
    // test.
    m_openTests.push_back({name, std::chrono::steady_clock::now()});
    if (m_observer.began)
        m_observer.began(name);
}

int ScriptBridge::callerLine(const QJSValue& error)
{
    QString file;
    int line = 0;
    return ScriptFrame(error, file, line) ? line : 0;
}

// Leaves the stack of open tests alone, since nothing ran, yet tells the observer both began and
// ended, so that a skipped test is reported as a pair like one that ran.
void ScriptBridge::skipTest(const QString& name, int line, const QString& annotation, const QString& reason)
{
    if (m_observer.began)
        m_observer.began(name);
    // passed is false here too, so skipped has to be looked at to tell this result from a failure;
    // the reason takes the place of the failure message.
    TestResult test(name, false, reason, 0);
    test.skipped = true;
    test.annotation = annotation;
    test.line = line;
    m_tests.push_back(test);
    if (m_observer.ended)
        m_observer.ended(m_tests.back(), false);
}

void ScriptBridge::endTest(bool passed, const QJSValue& thrown, const QString& annotation)
{
    const QString message = passed ? QString() : Describe(thrown);
    if (m_openTests.empty())
        return;
    // A copy, as pop_back destroys the element. With test b inside test a, b is popped and listed
    // first, then a.
    const OpenTest test = m_openTests.back();
    m_openTests.pop_back();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - test.start;
    m_tests.push_back({test.name, passed, message, elapsed.count()});
    m_tests.back().annotation = annotation;
    // Only an Error carries a stack to find a line in; after throw "x" the result gets neither a
    // line nor a code frame here.
    if (!passed && thrown.isError()) {
        m_tests.back().line = ScriptLine(thrown);
        m_tests.back().codeFrame = CodeFrame(m_source, m_tests.back().line);
    }
    // The observer gets a reference into m_tests, whose elements a later result may move; it must
    // copy what it wants to keep.
    if (m_observer.ended)
        m_observer.ended(m_tests.back(), false);
}

} // namespace KovaScript
