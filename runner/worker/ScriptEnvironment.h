#pragma once
// One script's world: a fresh script engine, a fresh viewer session on the scene, and the
// globals a script sees (print, test, Viewer, snapshot and one object per loaded namespace).
//
//   ScriptEnvironment environment(runtime, runtime.List(), scene);   // throws if the scene fails
//   ScriptEnvironment::Outcome outcome = environment.RunScript(code, "check.js");

#include "NativeCalls.h"
#include "ScriptBridge.h"
#include "ViewerModule.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QJSEngine>

#include <memory>
#include <vector>

namespace KovaScript {

// Which tests a script runs. Titles are "SCRIPT › TEST"; a test runs when its title matches one
// of grep (any, when there is none; ECMAScript regular expressions) and none of grepInvert, is
// one of titles when there are any (the script's name alone stands for all of its tests), and is
// a test.only when onlyTests. The others are skipped, and so are test.skip and test.fixme. With
// forbidOnly a test.only fails; when listing, no test runs: each is only reported, skipped, with
// the line that declares it. Tests inside a running test always run.
struct TestSelection {
    QStringList grep;
    QStringList grepInvert;
    QStringList titles;
    bool onlyTests = false;
    bool forbidOnly = false;
    bool listing = false;
};

class ScriptEnvironment {
public:
    struct Outcome {
        // Ran to its end without an uncaught throw, whatever was thrown, and (for a whole script)
        // left no rejected promise that nothing handled.
        bool completed = false;
        QJSValue value;              // the completion value (interactive lines only)
        int line = 0;                // where an uncaught Error was thrown (or a rejection's); 0 when unknown
        QString message;             // what was thrown, for the error line
    };

    // Throws std::runtime_error naming the scene and the cause when the scene does not open.
    ScriptEnvironment(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                      const SceneSettings& scene);
    ScriptEnvironment(const ScriptEnvironment&) = delete;
    ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

    // Throws std::runtime_error naming the option of an expression that is not one.
    void SetSelection(const TestSelection& selection);
    // Whether a script's own test case (a script without test() calls) is selected.
    bool Selected(const QString& scriptName);

    // Evaluates a whole script; fileName names it in the engine's own stack traces and in the
    // titles of its tests.
    Outcome RunScript(const QString& code, const QString& fileName);
    // Evaluates a piece of interactive input in the global scope, keeping what earlier pieces
    // declared with var and function; firstLine is the input line the piece starts on.
    Outcome RunLine(const QString& code, int firstLine = 1);
    // Whether interactive input stops short of a whole statement or expression that more lines
    // could complete (`if (x)`, `a +`, an open block); runs nothing of it.
    bool NeedsMoreLines(const QString& code);
    // An interactive line's value as the prompt shows it: strings and arrays as literals.
    QString Show(const QJSValue& value);

    const std::vector<TestResult>& Tests() const { return m_bridge.Tests(); }
    int HostCalls() const { return m_bridge.HostCalls(); }
    void SetTestObserver(TestObserver observer) { m_bridge.SetTestObserver(std::move(observer)); }
    // Without this the snapshot checks refuse, as for code that has no script file.
    void SetSnapshots(SnapshotSettings settings, SnapshotSink sink)
    {
        m_bridge.SetSnapshots(std::move(settings), std::move(sink));
    }

private:
    // The apply trap of a runner function the engine calls; this object keeps the trap.
    QJSValue Trap(std::unique_ptr<QObject> trap);
    QJSValue CommandTraps(CommandTrap::Kind kind, const QString& scriptNamespace, const QStringList& names);

    // Declared in this order so that the engine goes first, then the bridge and the traps it
    // calls, then the viewer session the commands were using.
    ViewerModule m_viewer;
    ScriptBridge m_bridge;
    std::vector<std::unique_ptr<QObject>> m_traps;
    int m_testDepth = 0;
    QJSEngine m_engine;
    CallingBuiltins m_calling;
    TestHelpers m_testHelpers;
    // The runner's own functions from the start-up code, out of every script's reach.
    QJSValue m_evaluate;
    QJSValue m_show;
    QJSValue m_unhandled;
    QJSValue m_select;
    QJSValue m_begin;
    QJSValue m_selected;
};

// Why a module's namespace may not be a global of its own: "registers the namespace 'Object',
// which is a global of the script engine" (Object, Array, JSON, Math, ...) or "..., which is
// kova-script's own" (print, test, Viewer, snapshot); empty for a namespace that is free. Starts no engine.
QString ReservedGlobalCause(const QString& scriptNamespace);

} // namespace KovaScript
