#pragma once
// What a run of scripts produced: one entry per test() call, or one per script without tests.

#include <QString>

#include <chrono>
#include <utility>
#include <vector>

namespace KovaScript {

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A failed attempt of a test that passed in the end (a flaky test).
struct EarlierFailure {
    QString message;
    QString type;
};

struct TestResult {
    TestResult() = default;
    TestResult(QString testName, bool testPassed, QString failure, double elapsedSeconds)
        : name(std::move(testName)), passed(testPassed), message(std::move(failure)), seconds(elapsedSeconds)
    {
    }

    QString name;
    bool passed = false;
    QString message;       // why it failed; empty when it passed
    double seconds = 0;
    // Set when the test did not fail by itself but was cut short (its worker crashed, ran out of
    // time or memory) or could not start: JUnit shows an <error> of this type, not a <failure>.
    QString errorType;
    // Never ran: the run was interrupted first, or the test was skipped (test.skip, test.fixme,
    // not selected); message says why.
    bool skipped = false;
    // How the script declared it: "" for test(), "skip", "fixme", "only" or "fail" (expected to
    // fail: it passed by failing).
    QString annotation;
    std::vector<EarlierFailure> earlierFailures;
    // Where in its script it failed (for a skipped test: where it is declared): the line (0:
    // unknown) and that line with one either side, the failing one marked (empty when unknown).
    int line = 0;
    QString codeFrame;
};

// A test that ran and did not pass (a skipped one neither passed nor failed).
inline bool Failed(const TestResult& test)
{
    return !test.passed && !test.skipped;
}

// Whether a script's name is a file's path: code given with -e (named "-e", or "-e#N" when there
// are several) and input typed in (-i, "<stdin>") have none.
inline bool NamesAFile(const QString& script)
{
    if (script == QLatin1String("<stdin>") || script == QLatin1String("-e"))
        return false;
    if (!script.startsWith(QLatin1String("-e#")) || script.size() == 3)
        return true;
    for (int index = 3; index < script.size(); ++index)
        if (!script[index].isDigit())
            return true;
    return false;
}

// The name of a test (or of a script's own test case) in the repeat-th run of its script under
// --repeat-each, so that each run's results stay apart in every report: "t (repeat 2)". A script
// that is not repeated (repeat 0) keeps its names.
inline QString RepeatedName(const QString& name, int repeat)
{
    return repeat > 0 ? QStringLiteral("%1 (repeat %2)").arg(name).arg(repeat) : name;
}

// The name without the repetition RepeatedName added, when it ends in one.
inline QString WithoutRepeat(const QString& name)
{
    const int open = name.lastIndexOf(QLatin1String(" (repeat "));
    if (open < 0 || !name.endsWith(')'))
        return name;
    const int first = open + 9;
    const int end = name.size() - 1;
    if (first == end)
        return name;
    for (int index = first; index < end; ++index)
        if (!name[index].isDigit())
            return name;
    return name.left(open);
}

// Whether a test of the script is the script's own test case (named after the script, in a run
// of --repeat-each as RepeatedName names it).
inline bool IsScriptsOwnTest(const QString& script, const QString& test)
{
    return test == script || (test.startsWith(script) && test.size() > script.size() && WithoutRepeat(test) == script);
}

struct ScriptResult {
    QString name;
    std::vector<TestResult> tests;
    double seconds = 0;

    bool Passed() const
    {
        for (const TestResult& test : tests)
            if (Failed(test))
                return false;
        return true;
    }
};

} // namespace KovaScript
