/*
 * Gathers the characters of a script that counts into one write as it ends, and keeps the failure
 * texts aside in m_failures until the run ends. The column carries over from script to script, so
 * a row may hold the tests of several.
 */
#include "DotReporter.h"

#include "Output.h"
#include "TerminalReporter.h"

namespace KovaScript {
namespace {

constexpr int LineWidth = 80;

} // namespace

QString DotOf(const TestResult& test)
{
    if (test.skipped)
        return QStringLiteral("S");
    if (!test.passed)
        return test.errorType.isEmpty() ? QStringLiteral("F") : QStringLiteral("E");
    return test.earlierFailures.empty() ? QStringLiteral(".") : QString(QChar(0x00B1));
}

void DotReporter::ScriptEnds(int, const ScriptResult& result, bool counts)
{
    if (!counts)
        return;
    QString dots;
    for (const TestResult& test : result.tests) {
        dots += DotOf(test);
        if (++m_column == LineWidth) {
            dots += '\n';
            m_column = 0;
        }
        // Each failure as the list shows it: where, why, and the lines of code.
        if (!test.passed && !test.skipped)
            m_failures += ResultLine(result.name, {test, 1, IsScriptsOwnTest(result.name, test.name)});
    }
    if (!dots.isEmpty())
        m_out.Write(dots);
}

void DotReporter::RunEnds()
{
    // A row left open is closed first. After exactly 80 tests the column is back at 0 and no empty
    // line appears.
    m_out.Write((m_column > 0 ? QStringLiteral("\n") : QString()) + m_failures + ClosingLines(m_totals));
    m_out.Finish();
}

} // namespace KovaScript
