#include "TerminalReporter.h"

#include "Output.h"

namespace KovaScript {

QString ResultLine(const TestEnd& end)
{
    const TestResult& test = end.result;
    if (!test.passed)
        return "not ok - " + test.name + ": " + WithoutTrailingLineFeeds(test.message) + "\n";
    if (!test.earlierFailures.empty())
        return "ok - " + test.name + QStringLiteral(" (passed on retry %1)\n").arg(end.attempt - 1);
    return "ok - " + test.name + "\n";
}

QString ClosingLines(const Totals& totals)
{
    QString lines;
    if (totals.Flaky() > 0)
        lines += QStringLiteral("flaky: %1\n").arg(totals.Flaky());
    if (totals.Updated() > 0)
        lines += QStringLiteral("updated %1 snapshots\n").arg(totals.Updated());
    lines += QStringLiteral("%1 passed, %2 failed\n").arg(totals.Passed()).arg(totals.Failed());
    return lines;
}

void TerminalReporter::Output(int, const std::string& text)
{
    m_out.Write(text);
}

void TerminalReporter::SnapshotKept(int, const QString&, const std::vector<std::string>& updated,
                                    const std::optional<Kova::Snapshot::Attachment>&)
{
    m_pendingUpdates.insert(m_pendingUpdates.end(), updated.begin(), updated.end());
}

void TerminalReporter::TestEnds(int, const TestEnd& end)
{
    if (!end.ofScript || !end.result.passed)
        m_out.Write(ResultLine(end));
    PrintUpdates();
}

void TerminalReporter::ScriptEnds(int, const ScriptResult&, bool counts)
{
    if (counts)
        PrintUpdates();
    else
        m_pendingUpdates.clear();
}

void TerminalReporter::RunEnds()
{
    m_out.Write(ClosingLines(m_totals));
    m_out.Finish();
}

void TerminalReporter::PrintUpdates()
{
    for (const std::string& path : m_pendingUpdates)
        m_out.Write("updated: " + path + "\n");
    m_pendingUpdates.clear();
}

} // namespace KovaScript
