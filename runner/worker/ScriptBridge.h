#pragma once
// The one C++ object behind a script's globals (ScriptEnvironment): each Debug.Name function
// calls invoke, each Viewer.Name function calls viewer, each snapshot.name function calls
// snapshot (through their traps, NativeCalls.h), print calls write, test calls beginTest and
// endTest.
// Failures are thrown into the engine as Error objects whose message is the failure text.

#include "CallHints.h"
#include "SnapshotChecks.h"
#include "TestResults.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QJSValue>
#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

class QJSEngine;

namespace KovaScript {

class ViewerModule;

// Told when a test() begins (its name) and when it has ended (its result), from C++, so that
// nothing a script defines can forge or hide either. ofScript marks the script's own test case
// (a script without test() calls, or an error outside any test), told by the script's runner.
struct TestObserver {
    std::function<void(const QString& name)> began;
    std::function<void(const TestResult& result, bool ofScript)> ended;
};

class ScriptBridge : public QObject {
    Q_OBJECT

public:
    ScriptBridge(CommandRuntime& runtime, ViewerModule& viewer);

    // Set once the engine exists; the bridge never outlives it in use.
    void SetEngine(QJSEngine* engine) { m_engine = engine; }

    const std::vector<TestResult>& Tests() const { return m_tests; }

    void SetTestObserver(TestObserver observer) { m_observer = std::move(observer); }
    // The code of the script being run, for the lines a failure shows; empty for none.
    void SetSource(QString code) { m_source = std::move(code); }

    // The objects whose missing members a failure names, with the names they have.
    CallHints& Hints() { return m_hints; }
    // What a failure shows for a thrown value: DescribeThrown, or the hint for a call to a
    // member one of the runner's objects lacks.
    QString Describe(const QJSValue& thrown) const;

    // Where the snapshot checks find their baselines and send what they found.
    void SetSnapshots(SnapshotSettings settings, SnapshotSink sink)
    {
        m_snapshots.Configure(std::move(settings), std::move(sink));
    }

    // args: the call's arguments, read by length and index (the array a trap is given).
    // One plain object alone means named arguments.
    Q_INVOKABLE QJSValue invoke(const QString& scriptNamespace, const QString& command, const QJSValue& args);
    Q_INVOKABLE QJSValue viewer(const QString& function, const QJSValue& args);
    Q_INVOKABLE QJSValue snapshot(const QString& function, const QJSValue& args);
    Q_INVOKABLE void write(const QString& text);
    // Runs what the script's promises have queued until state.settled is true; false when
    // nothing is left to run and it is not.
    Q_INVOKABLE bool settle(const QJSValue& state);
    // The script line a call came from: that of the innermost frame of the script's own code in
    // the stack of an error made there; 0 when unknown.
    Q_INVOKABLE int callerLine(const QJSValue& error);
    Q_INVOKABLE void beginTest(const QString& name);
    // annotation: how the script declared the test ("", "only", "fail"; see TestResult).
    Q_INVOKABLE void endTest(bool passed, const QJSValue& thrown, const QString& annotation);
    // A test that does not run (skipped, not selected, or only listed), declared at line.
    Q_INVOKABLE void skipTest(const QString& name, int line, const QString& annotation, const QString& reason);

    // How many calls the script made of commands, Viewer and snapshot functions and print.
    int HostCalls() const { return m_hostCalls; }

private:
    struct OpenTest {
        QString name;
        std::chrono::steady_clock::time_point start;
    };

    CommandRuntime& m_runtime;
    ViewerModule& m_viewer;
    SnapshotChecks m_snapshots;
    CallHints m_hints;
    QJSEngine* m_engine = nullptr;
    std::vector<OpenTest> m_openTests;      // nested test() calls stack up
    std::vector<TestResult> m_tests;
    TestObserver m_observer;
    QString m_source;
    int m_hostCalls = 0;
};

// The text a failure shows: an Error's message (prefixed by its kind unless it is a plain
// Error), or the thrown value as String() gives it.
QString DescribeThrown(const QJSValue& thrown);

} // namespace KovaScript
