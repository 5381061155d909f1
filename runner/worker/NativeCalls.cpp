#include "NativeCalls.h"

#include "ScriptBridge.h"

#include <QJSEngine>

namespace KovaScript {

CallOutcome CallCatching(QJSEngine& engine, const CallingBuiltins& builtins, const QJSValue& fn,
                         const QJSValue& thisValue, const QJSValue& args)
{
    // Array.from(items, map) with `this` a constructor makes its result with that constructor
    // before it maps, and maps each item through map(item, index): the bound Reflect.apply turns
    // that into fn.apply(thisValue, item). A throw leaves Array.from before the result is handed
    // out, so a value made by the runner's constructor is what fn returned, at index 0.
    // QJSValue's calls are not const; the copies share the values.
    QJSValue bind = builtins.bind;
    QJSValue arrayFrom = builtins.arrayFrom;
    const QJSValue mapping = bind.callWithInstance(builtins.reflectApply, {QJSValue(QJSValue::NullValue), fn, thisValue});
    // An array-like rather than an array: Array.from reads it by index, where an array would be
    // walked with its iterator, which a script may have replaced.
    QJSValue items = engine.newObject();
    items.setProperty(QStringLiteral("length"), 1);
    items.setProperty(0, args);
    const QJSValue result = arrayFrom.callWithInstance(builtins.returned, {items, mapping});
    CallOutcome outcome;
    if (result.isObject() && result.prototype().strictlyEquals(builtins.returned.property(QStringLiteral("prototype")))) {
        outcome.value = result.property(0);
        return outcome;
    }
    outcome.threw = true;
    outcome.value = result;
    return outcome;
}

CommandTrap::CommandTrap(ScriptBridge& bridge, Kind kind, QString scriptNamespace, QString name)
    : m_bridge(bridge), m_kind(kind), m_namespace(std::move(scriptNamespace)), m_name(std::move(name))
{
}

QJSValue CommandTrap::apply(const QJSValue&, const QJSValue&, const QJSValue& args)
{
    switch (m_kind) {
    case Kind::Command:
        return m_bridge.invoke(m_namespace, m_name, args);
    case Kind::Viewer:
        return m_bridge.viewer(m_name, args);
    case Kind::Snapshot:
        return m_bridge.snapshot(m_name, args);
    }
    return QJSValue(QJSValue::UndefinedValue);
}

TestTrap::TestTrap(QJSEngine& engine, ScriptBridge& bridge, const CallingBuiltins& builtins,
                   const TestHelpers& helpers, int& depth, QString kind)
    : m_engine(engine), m_bridge(bridge), m_builtins(builtins), m_helpers(helpers), m_depth(depth),
      m_kind(std::move(kind))
{
}

namespace {

// Counts a running test for as long as its function runs, however the call ends.
class RunningTest {
public:
    explicit RunningTest(int& depth) : m_depth(depth) { ++m_depth; }
    RunningTest(const RunningTest&) = delete;
    RunningTest& operator=(const RunningTest&) = delete;
    ~RunningTest() { --m_depth; }

private:
    int& m_depth;
};

} // namespace

QJSValue TestTrap::apply(const QJSValue&, const QJSValue&, const QJSValue& args)
{
    const QJSValue undefined(QJSValue::UndefinedValue);
    const QJSValue fn = args.property(1);
    TestHelpers helpers = m_helpers;
    const QJSValue verdict = helpers.prepare.call({m_kind, args.property(0), m_depth});
    if (verdict.hasOwnProperty(QStringLiteral("error"))) {
        // Thrown from here, the error's stack holds the script's frames alone.
        m_engine.throwError(verdict.property(QStringLiteral("error")).toString());
        return undefined;
    }
    if (!verdict.property(QStringLiteral("run")).toBool())
        return undefined;

    m_bridge.beginTest(verdict.property(QStringLiteral("text")).toString());
    if (!fn.isCallable()) {
        Finish(false, m_engine.newErrorObject(QJSValue::TypeError, QStringLiteral("test(name, fn): fn is not a function")));
        return undefined;
    }
    const RunningTest running(m_depth);
    const CallOutcome ran = CallCatching(m_engine, m_builtins, fn, undefined, m_engine.newArray(0));
    if (ran.threw) {
        Finish(false, ran.value);
        return undefined;
    }
    // A test that returns a promise ends when it settles: a rejection fails it. The promise's
    // reactions run from here, below the script's own frames only.
    const QJSValue awaited = helpers.awaitable.call({ran.value});
    if (awaited.hasOwnProperty(QStringLiteral("error"))) {
        Finish(false, awaited.property(QStringLiteral("error")));
        return undefined;
    }
    if (!awaited.property(QStringLiteral("thenable")).toBool()) {
        Finish(true, undefined);
        return undefined;
    }
    const QJSValue state = awaited.property(QStringLiteral("state"));
    if (!m_bridge.settle(state)) {
        Finish(false, m_engine.newErrorObject(QJSValue::GenericError, QStringLiteral("the test's promise never settled")));
        return undefined;
    }
    const bool passed = state.property(QStringLiteral("passed")).toBool();
    Finish(passed, passed ? undefined : state.property(QStringLiteral("reason")));
    return undefined;
}

void TestTrap::Finish(bool passed, const QJSValue& reason)
{
    if (m_kind != QLatin1String("fail"))
        m_bridge.endTest(passed, reason, m_kind);
    else if (passed)
        m_bridge.endTest(false,
                         m_engine.newErrorObject(QJSValue::GenericError,
                                                 QStringLiteral("expected to fail (test.fail), but it passed")),
                         m_kind);
    else
        m_bridge.endTest(true, QJSValue(QJSValue::UndefinedValue), m_kind);
}

} // namespace KovaScript
