#pragma once
// The runner's functions as a script calls them, with none of the runner's own JavaScript on the
// stack between the script and the runner.
//
// An Error records the stack of the code that made it, and a script reads it as e.stack,
// e.fileName and e.lineNumber: a JavaScript forwarder between the script's call and the bridge,
// or a JavaScript test() that calls the test's function, would show up there as frames of the
// runner's start-up code. So each of the runner's functions is a Proxy of a named, empty arrow
// function whose apply trap is a method of one of these objects: the engine calls a Proxy's
// trap and a C++ method from its own code, and an Error made inside (a command's failure, or one
// the test's function throws) lists the script's frames alone.
//
// A C++ caller of a script's function cannot tell a throw from a return with QJSValue::call,
// which turns either into a value. CallCatching calls the function through built-ins only
// (Array.from of a constructor of its own, mapping through a bound Reflect.apply), so that what
// was returned arrives inside an object no thrown value can be.

#include <QJSValue>
#include <QObject>
#include <QString>

class QJSEngine;

namespace KovaScript {

class ScriptBridge;

// The built-ins CallCatching calls through, taken before any script runs.
struct CallingBuiltins {
    QJSValue arrayFrom;        // Array.from
    QJSValue bind;             // Function.prototype.bind
    QJSValue reflectApply;     // Reflect.apply
    QJSValue returned;         // a constructor of the runner's own, out of every script's reach
};

struct CallOutcome {
    bool threw = false;
    QJSValue value;            // what was returned, or what was thrown
};

// Calls fn with thisValue and the items of the array args.
CallOutcome CallCatching(QJSEngine& engine, const CallingBuiltins& builtins, const QJSValue& fn,
                         const QJSValue& thisValue, const QJSValue& args);

// One Debug.Name, Viewer.Name or snapshot.name function: its trap hands the call's arguments to
// the bridge.
class CommandTrap : public QObject {
    Q_OBJECT

public:
    enum class Kind { Command, Viewer, Snapshot };

    CommandTrap(ScriptBridge& bridge, Kind kind, QString scriptNamespace, QString name);

    Q_INVOKABLE QJSValue apply(const QJSValue& target, const QJSValue& thisValue, const QJSValue& args);

private:
    ScriptBridge& m_bridge;
    Kind m_kind;
    QString m_namespace;
    QString m_name;
};

// What a test() call needs of the start-up code: whether and under which name the test runs,
// and how its function's return value is waited for.
struct TestHelpers {
    // prepare(kind, name, depth) -> {error: text} | {run: false} | {run: true, text: name}
    QJSValue prepare;
    // awaitable(value) -> {thenable: false} | {thenable: true, state} | {error: thrown}, where
    // state.settled, state.passed and state.reason follow the promise.
    QJSValue awaitable;
};

// test, test.skip, test.only, test.fixme or test.fail (kind "", "skip", ...): runs the test's
// function from C++, records its result with the bridge.
class TestTrap : public QObject {
    Q_OBJECT

public:
    TestTrap(QJSEngine& engine, ScriptBridge& bridge, const CallingBuiltins& builtins, const TestHelpers& helpers,
             int& depth, QString kind);

    Q_INVOKABLE QJSValue apply(const QJSValue& target, const QJSValue& thisValue, const QJSValue& args);

private:
    // A test.fail passes by failing.
    void Finish(bool passed, const QJSValue& reason);

    QJSEngine& m_engine;
    ScriptBridge& m_bridge;
    const CallingBuiltins& m_builtins;
    const TestHelpers& m_helpers;
    int& m_depth;                          // tests running, one inside the other, shared by the kinds
    QString m_kind;
};

} // namespace KovaScript
