/*
 * Tallies a run's failed tests and words its early stop: Count feeds the number that Reason puts
 * into Summary's line, while NotRun makes the skipped result of a script not begun.
 */
#include "FailureLimit.h"

namespace KovaScript {

void FailureLimit::Count(const std::vector<TestResult>& tests)
{
    // Calls add up, and a skipped test does not count even when its passed is false.
    for (const TestResult& test : tests)
        m_failed += !test.passed && !test.skipped ? 1 : 0;
}

QString FailureLimit::Reason() const
{
    return QStringLiteral("stopped after %1 %2 (--max-failures %3)")
        .arg(m_failed)
        .arg(m_failed == 1 ? QStringLiteral("failure") : QStringLiteral("failures"))
        .arg(m_maxFailures);
}

QString FailureLimit::Summary(int notRun) const
{
    return NotRunSummary(Reason(), notRun);
}

QString NotRunSummary(const QString& reason, int notRun)
{
    return QStringLiteral("%1: %2 %3 not run")
        .arg(reason)
        .arg(notRun)
        .arg(notRun == 1 ? QStringLiteral("script") : QStringLiteral("scripts"));
}

ScriptResult NotRun(const ScriptSource& script, const QString& why)
{
    TestResult skipped;
    skipped.name = RepeatedName(script.name, script.repeat);
    skipped.skipped = true;
    skipped.message = why;
    return {script.name, {skipped}, 0};
}

} // namespace KovaScript
