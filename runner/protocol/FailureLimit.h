#pragma once
// -x and --max-failures: once enough tests have failed, a run starts no further script. The
// coordinator and the in-process path count alike: the tests that failed in a script's result
// that counts (its last attempt), so that a test that may still pass on a retry does not count.
//
//   FailureLimit limit(options.maxFailures);
//   limit.Count(result.tests);
//   if (limit.Reached()) ... report the scripts not begun as NotRun(script, "not run: " + limit.Reason())

#include "Options.h"
#include "TestResults.h"

#include <QString>

#include <vector>

namespace KovaScript {

class FailureLimit {
public:
    explicit FailureLimit(int maxFailures) : m_maxFailures(maxFailures) {}

    void Count(const std::vector<TestResult>& tests);
    // Never, without a limit (0).
    bool Reached() const { return m_maxFailures > 0 && m_failed >= m_maxFailures; }
    int Failed() const { return m_failed; }
    // Why the run stopped: "stopped after 1 failure (--max-failures 1)"; and the closing line
    // that says so, with the count of scripts not begun: "...: 2 scripts not run".
    QString Reason() const;
    QString Summary(int notRun) const;

private:
    int m_maxFailures;
    int m_failed = 0;
};

// The closing line of a run that stopped beginning scripts for the reason given: "REASON: 2
// scripts not run".
QString NotRunSummary(const QString& reason, int notRun);

// The result of a script that was never begun (or was cut short by an interrupt): one skipped
// test named after it.
ScriptResult NotRun(const ScriptSource& script, const QString& why);

} // namespace KovaScript
