#pragma once
// What a run shows on the terminal: each script's output as it printed it, one line per test
// ("ok - NAME", "not ok - NAME: why", "ok - NAME (passed on retry K)"), "updated: PATH" after the
// line of the test that wrote a baseline, and the closing lines:
//
//   flaky: 1
//   updated 2 snapshots
//   5 passed, 1 failed

#include "RunEvents.h"
#include "Totals.h"

namespace KovaScript {

class TerminalReporter : public RunReporter {
public:
    explicit TerminalReporter(const Totals& totals) : m_totals(totals) {}

    void Output(int script, const std::string& text) override;
    void ErrorLine(int script, const std::string& line) override;
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override;
    void TestEnds(int script, const TestEnd& end) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void Problem(const QString& line) override;
    void RunInterrupted(int signal) override;
    void RunEnds() override;

private:
    void PrintUpdates();

    const Totals& m_totals;
    std::vector<std::string> m_pendingUpdates;
};

// The result line of a test, with its line feed.
QString ResultLine(const TestEnd& end);

} // namespace KovaScript
