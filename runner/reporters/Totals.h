#pragma once
// The run's counts as the closing lines and the exit status see them: tests passed and failed
// (skipped ones are neither), skipped tests, flaky tests, baselines updated, and why the run
// stopped early.

#include "RunEvents.h"

namespace KovaScript {

class Totals : public RunReporter {
public:
    void ScriptEnds(int, const ScriptResult& result, bool counts) override
    {
        if (!counts)
            return;
        for (const TestResult& test : result.tests) {
            if (test.skipped) {
                ++m_skipped;
                continue;
            }
            (test.passed ? m_passed : m_failed) += 1;
            if (test.passed && !test.earlierFailures.empty())
                ++m_flaky;
        }
    }
    void SnapshotKept(int, const QString&, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>&) override
    {
        m_updated += static_cast<int>(updated.size());
    }

    void RunStopped(const QString& summary) override { m_stopped = summary; }

    int Passed() const { return m_passed; }
    int Failed() const { return m_failed; }
    int Skipped() const { return m_skipped; }
    int Flaky() const { return m_flaky; }
    // No test passed or failed: every one was skipped, filtered or sharded away, or there was none.
    bool NoneRan() const { return m_passed + m_failed == 0; }
    int Updated() const { return m_updated; }
    // Empty unless -x or --max-failures stopped the run.
    const QString& Stopped() const { return m_stopped; }

private:
    int m_passed = 0;
    int m_failed = 0;
    int m_skipped = 0;
    int m_flaky = 0;
    int m_updated = 0;
    QString m_stopped;
};

} // namespace KovaScript
