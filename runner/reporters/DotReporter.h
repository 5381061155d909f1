#pragma once
// The dot reporter: one character per test as each script ends, a line feed after every 80, then
// each failed test as the list shows it (with its script) and the list's closing lines:
//
//   ..F.E±S
//   not ok - b.js › draws: Expected 4 new Bodies, got 3
//   flaky: 1
//   4 passed, 2 failed
//
// `.` passed, `±` passed on a retry (flaky), `F` failed, `E` cut short (a crash, a time or memory
// limit, a failed start), `S` skipped (the run was interrupted first). The scripts' own output is
// not shown.

#include "ReportStream.h"
#include "RunEvents.h"
#include "Totals.h"

namespace KovaScript {

class DotReporter : public RunReporter {
public:
    DotReporter(const Totals& totals, ReportStream out) : m_totals(totals), m_out(std::move(out)) {}

    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void RunEnds() override;

private:
    const Totals& m_totals;
    ReportStream m_out;
    int m_column = 0;
    QString m_failures;
};

// The character of a test.
QString DotOf(const TestResult& test);

} // namespace KovaScript
