#include "TerminalReporter.h"

#include "Output.h"

#include <cstring>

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

void TerminalReporter::Output(int, const std::string& text)
{
    WriteOut(text);
}

void TerminalReporter::ErrorLine(int, const std::string& line)
{
    WriteErrorLine(QString::fromStdString(line));
}

void TerminalReporter::SnapshotKept(int, const QString&, const std::vector<std::string>& updated,
                                    const std::optional<Kova::Snapshot::Attachment>&)
{
    m_pendingUpdates.insert(m_pendingUpdates.end(), updated.begin(), updated.end());
}

void TerminalReporter::TestEnds(int, const TestEnd& end)
{
    if (!end.ofScript || !end.result.passed)
        WriteOut(ResultLine(end));
    PrintUpdates();
}

void TerminalReporter::ScriptEnds(int, const ScriptResult&, bool counts)
{
    if (counts)
        PrintUpdates();
    else
        m_pendingUpdates.clear();
}

void TerminalReporter::Problem(const QString& line)
{
    WriteErrorLine(line);
}

void TerminalReporter::RunInterrupted(int signal)
{
    const char* name = sigabbrev_np(signal);
    WriteErrorLine(QStringLiteral("kova-script: interrupted by SIG%1").arg(QString::fromLatin1(name ? name : "?")));
}

void TerminalReporter::RunEnds()
{
    if (m_totals.Flaky() > 0)
        WriteOut(QStringLiteral("flaky: %1\n").arg(m_totals.Flaky()));
    if (m_totals.Updated() > 0)
        WriteOut(QStringLiteral("updated %1 snapshots\n").arg(m_totals.Updated()));
    WriteOut(QStringLiteral("%1 passed, %2 failed\n").arg(m_totals.Passed()).arg(m_totals.Failed()));
}

void TerminalReporter::PrintUpdates()
{
    for (const std::string& path : m_pendingUpdates)
        WriteOut("updated: " + path + "\n");
    m_pendingUpdates.clear();
}

} // namespace KovaScript
