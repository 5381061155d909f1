#pragma once
// What a run shows on the terminal (the list reporter): each script's output as it printed it, one
// line per test ("ok - NAME", "not ok - NAME: why", "ok - NAME (passed on retry K)"),
// "updated: PATH" after the line of the test that wrote a baseline, and the closing lines:
//
//   flaky: 1
//   updated 2 snapshots
//   5 passed, 1 failed
//
// Standard error's lines are StandardErrorLines'.

#include "ReportStream.h"
#include "RunEvents.h"
#include "Totals.h"

namespace KovaScript {

class TerminalReporter : public RunReporter {
public:
    explicit TerminalReporter(const Totals& totals, ReportStream out = {}) : m_totals(totals), m_out(std::move(out)) {}

    void Output(int script, const std::string& text) override;
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override;
    void TestEnds(int script, const TestEnd& end) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void RunEnds() override;

private:
    void PrintUpdates();

    const Totals& m_totals;
    ReportStream m_out;
    std::vector<std::string> m_pendingUpdates;
};

// The result line of a test, with its line feed.
QString ResultLine(const TestEnd& end);

// The closing lines: flaky tests and updated baselines when there are any, then the counts.
QString ClosingLines(const Totals& totals);

} // namespace KovaScript
