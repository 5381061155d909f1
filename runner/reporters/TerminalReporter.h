#pragma once
// What a run shows on the terminal (the list reporter): each script's output as it printed it, one
// line per test naming its script, "updated: PATH" after the line of the test that wrote a
// baseline, and the closing lines, then one line for each test that failed or was flaky (and the
// slowest scripts of a run that took over a minute):
//
//   ok - checks/bracket.js › the pin is drawn (12 ms)
//   not ok - checks/bracket.js:14 › the pin is drawn: Expected 9 new Bodies, got 0
//       Expected 0 new Faces, got 6
//         13 |     Viewer.Display();
//       > 14 |     Debug.CheckRendererReport(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
//         15 | });
//   ok - checks/part.js › loads (40 ms, passed on retry 1)
//   flaky: 1
//   updated 2 snapshots
//   5 passed, 1 failed
//   stopped after 1 failure (--max-failures 1): 2 scripts not run    (with -x)
//   FAILED checks/bracket.js:14 › the pin is drawn: Expected 9 new Bodies, got 0
//   FLAKY  checks/part.js › loads (passed on retry 1)
//
// Code given with -e or typed in (-i) has no file to name: its tests are named alone. Standard
// error's lines are StandardErrorLines'.

#include "ProgressLine.h"
#include "ReportStream.h"
#include "RunEvents.h"
#include "Totals.h"

#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace KovaScript {

class TerminalReporter : public RunReporter {
public:
    explicit TerminalReporter(const Totals& totals, ReportStream out = {}) : m_totals(totals), m_out(std::move(out)) {}

    // On a terminal: ok green, not ok and FAILED red, flaky yellow; and the live line, erased
    // before each write and drawn again after.
    void SetColour(bool colour) { m_colour = colour; }
    void SetProgressLine(ProgressLine* progress) { m_progress = progress; }

    void RunBegins(const RunBegin& begin) override;
    void ScriptBegins(int script, const QString& name, int attempt) override;
    void Output(int script, const std::string& text) override;
    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override;
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override;
    void TestEnds(int script, const TestEnd& end) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void RunEnds() override;

private:
    void Write(const QString& text);
    QString Coloured(const QString& text) const;
    void PrintUpdates(int script);
    QString ClosingList() const;

    const Totals& m_totals;
    ReportStream m_out;
    // The lines of baselines a script's check wrote ("updated: PATH") or passed by ("matched
    // alternative: PATH"), shown after the line of its test: per script, since the scripts'
    // events may come in turns.
    std::map<int, std::vector<std::string>> m_pendingUpdates;
    std::map<int, QString> m_scriptNames;
    // Of the attempts that count: what failed or was flaky, and each script's time.
    std::vector<std::pair<int, QString>> m_failedOrFlaky;  // by the script's index
    std::vector<std::pair<double, QString>> m_scriptSeconds;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    bool m_colour = false;
    ProgressLine* m_progress = nullptr;
};

// How a result names its test: "SCRIPT › TEST", "SCRIPT:LINE › TEST" when the line of its failure
// is known, the script alone for the script's own test, the test alone for code without a file.
QString ResultLabel(const QString& script, const TestResult& test, bool ofScript);

// The result line of a test of the script, with its line feed; a failure's further lines of
// text and the lines of code where it failed follow, indented.
QString ResultLine(const QString& script, const TestEnd& end);

// The closing lines: flaky tests and updated baselines when there are any, then the counts, and
// why the run stopped when -x or --max-failures stopped it.
QString ClosingLines(const Totals& totals);

} // namespace KovaScript
