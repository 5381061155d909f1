/*
 * Prints results for a reader at the terminal as tests end, and a summary when the run does. A
 * script's index ties its events together: its name is stored when it begins, snapshot events
 * queue lines under it, and those lines are printed after the result line of the test. The end of
 * a counted attempt collects the failed, flaky and timed entries that the closing list later
 * sorts. Every write first erases the progress display, if there is one, and draws it again
 * afterwards, so that the two do not mix.
 */
#include "TerminalReporter.h"

#include "ArgumentText.h"
#include "Output.h"

#include <algorithm>
#include <cmath>

namespace KovaScript {

namespace {

long long Milliseconds(double seconds)
{
    // A zero, negative or NaN time gives 0.
    return seconds > 0 ? std::llround(seconds * 1000.0) : 0;
}

QString Indented(const QString& lines)
{
    QString indented;
    // A text ending in a line feed would gain a last line of four spaces, which is why ResultLine
    // trims the message first.
    for (const QString& line : lines.split('\n'))
        indented += QStringLiteral("    ") + line + '\n';
    return indented;
}

QString FirstLine(const QString& text)
{
    const QString trimmed = VisibleText(WithoutTrailingLineFeeds(text), true);
    const int end = trimmed.indexOf('\n');
    return end < 0 ? trimmed : trimmed.left(end);
}

} // namespace

QString ResultLabel(const QString& script, const TestResult& test, bool ofScript)
{
    const QString name = VisibleText(test.name);
    // The script's own test case is named after it (with the run of --repeat-each).
    if (ofScript)
        return VisibleText(test.name.isEmpty() ? script : test.name);
    // When the script's name does not name a file, the test's name stands alone.
    if (!NamesAFile(script))
        return name;
    const QString where = test.line > 0 ? script + ':' + QString::number(test.line) : script;
    return VisibleText(ShownArgument(where)) + QStringLiteral(" ") + QChar(0x203A) + QStringLiteral(" ") + name;
}

QString ResultLine(const QString& script, const TestEnd& end)
{
    const TestResult& test = end.result;
    const QString label = ResultLabel(script, test, end.ofScript);
    // As TAP marks a test that did not run.
    if (test.skipped)
        return QStringLiteral("ok - %1 # SKIP %2\n").arg(label, FirstLine(test.message));
    if (test.passed) {
        // Attempts count from 1, so a pass on attempt 3 reads "passed on retry 2".
        QString notes = test.earlierFailures.empty() ? QString()
                                                     : QStringLiteral(", passed on retry %1").arg(end.attempt - 1);
        if (test.annotation == QLatin1String("fail"))
            notes += QStringLiteral(", failed as expected");
        return QStringLiteral("ok - %1 (%2 ms%3)\n").arg(label).arg(Milliseconds(test.seconds)).arg(notes);
    }
    const QString message = VisibleText(WithoutTrailingLineFeeds(test.message), true);
    // The first line of the message joins the "not ok" line and the rest is indented below it. The
    // indent also keeps Coloured from taking a message line that begins with "ok " for a result.
    const int firstEnd = message.indexOf('\n');
    QString line = "not ok - " + label + ": " + (firstEnd < 0 ? message : message.left(firstEnd)) + "\n";
    if (firstEnd >= 0)
        line += Indented(message.mid(firstEnd + 1));
    if (!test.codeFrame.isEmpty())
        line += Indented(VisibleText(test.codeFrame, true));
    return line;
}

QString ClosingLines(const Totals& totals)
{
    QString lines;
    if (totals.Flaky() > 0)
        lines += QStringLiteral("flaky: %1\n").arg(totals.Flaky());
    if (totals.Updated() > 0)
        lines += QStringLiteral("updated %1 snapshots\n").arg(totals.Updated());
    // Passed and failed are given even when zero, the other counts only above zero, as in "3
    // passed, 0 failed, 2 skipped".
    lines += QStringLiteral("%1 passed, %2 failed").arg(totals.Passed()).arg(totals.Failed());
    if (totals.Skipped() > 0)
        lines += QStringLiteral(", %1 skipped").arg(totals.Skipped());
    lines += '\n';
    if (totals.NoneRan())
        lines += QStringLiteral("no tests ran\n");
    if (!totals.Stopped().isEmpty())
        lines += totals.Stopped() + '\n';
    return lines;
}

void TerminalReporter::RunBegins(const RunBegin&)
{
    m_start = std::chrono::steady_clock::now();
}

void TerminalReporter::ScriptBegins(int script, const QString& name, int)
{
    m_scriptNames[script] = name;
}

void TerminalReporter::Output(int, const std::string& text)
{
    if (m_progress)
        m_progress->Erase();
    // Script output is written as it came, without Coloured, so a printed line that begins with
    // "ok " gets no colour.
    m_out.Write(text);
    if (m_progress)
        m_progress->Draw();
}

void TerminalReporter::Write(const QString& text)
{
    if (m_progress)
        m_progress->Erase();
    m_out.Write(m_colour ? Coloured(text) : text);
    if (m_progress)
        m_progress->Draw();
}

// The first word of each result line, and of each line of the closing list, in its colour.
QString TerminalReporter::Coloured(const QString& text) const
{
    static const struct {
        const char* word;
        const char* colour;
    } words[] = {{"not ok", "31"}, {"ok", "32"}, {"FAILED", "31"}, {"FLAKY", "33"}, {"SLOW", "33"}};
    // Splitting and joining at the same character keeps the line feeds of the text, the last one
    // included.
    QStringList lines = text.split('\n');
    for (QString& line : lines) {
        for (const auto& word : words) {
            const QString start = QString::fromLatin1(word.word);
            // The space after the word is required, so a line starting with "okay" stays plain.
            if (line.startsWith(start + ' ')) {
                // A flaky pass is recognised by the wording ResultLine gives it; if that note
                // changes there alone, such lines turn from yellow to green.
                const bool flaky = start == QLatin1String("ok") && line.contains(QLatin1String(", passed on retry "));
                line = QStringLiteral("\x1b[%1m%2\x1b[0m%3")
                           .arg(QString::fromLatin1(flaky ? "33" : word.colour), start, line.mid(start.size()));
                break;
            }
        }
    }
    return lines.join('\n');
}

void TerminalReporter::SnapshotKept(int script, const QString&, const std::vector<std::string>& updated,
                                    const std::optional<Kova::Snapshot::Attachment>&)
{
    // Queued rather than printed, because the test's result line has not been written yet and
    // ScriptEnds may still have to drop the lines of an attempt that does not count.
    std::vector<std::string>& pending = m_pendingUpdates[script];
    for (const std::string& path : updated)
        pending.push_back("updated: " + path);
}

void TerminalReporter::Snapshot(int script, const QString&, const Kova::Snapshot::SnapshotOutcome& outcome)
{
    if (!outcome.matchedAlternative.empty())
        m_pendingUpdates[script].push_back("matched alternative: " + outcome.matchedAlternative);
}

void TerminalReporter::TestEnds(int script, const TestEnd& end)
{
    // A test the script skipped is shown; one the run's selection left out is not.
    const TestResult& test = end.result;
    // The script's own case is printed only when it failed; its pass or skip stays silent.
    const bool shown = test.skipped ? !end.ofScript && (test.annotation == QLatin1String("skip") ||
                                                        test.annotation == QLatin1String("fixme"))
                                    : !end.ofScript || !test.passed;
    if (shown)
        Write(ResultLine(m_scriptNames[script], end));
    // Runs even when the result line was not shown, so updates are not held back with it.
    PrintUpdates(script);
}

void TerminalReporter::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    if (!counts) {
        // Only lines still queued can be dropped here; those a test's end has printed stay on the
        // terminal.
        m_pendingUpdates.erase(script);
        return;
    }
    // Prints what was queued after the last test's end, for instance by a check outside any test.
    PrintUpdates(script);
    // The name heard at the script's begin is preferred; the lookup is guarded by count so that a
    // script that never began adds no empty entry.
    const QString name = m_scriptNames.count(script) ? m_scriptNames[script] : result.name;
    for (const TestResult& test : result.tests) {
        if (test.skipped)
            continue;
        // Worked out from the names, as the flag ofScript comes with a TestEnd and not with the
        // results listed here.
        const bool ofScript = IsScriptsOwnTest(result.name, test.name);
        if (!test.passed)
            m_failedOrFlaky.emplace_back(script, "FAILED " + ResultLabel(name, test, ofScript) + ": " +
                                                     FirstLine(test.message));
        else if (!test.earlierFailures.empty())
            m_failedOrFlaky.emplace_back(script, QStringLiteral("FLAKY  %1 (passed on retry %2)")
                                                     .arg(ResultLabel(name, test, ofScript))
                                                     .arg(test.earlierFailures.size()));
    }
    // Recorded for passing scripts as well, since the slowest are chosen from all counted ones.
    m_scriptSeconds.emplace_back(result.seconds, name);
}

QString TerminalReporter::ClosingList() const
{
    // In the order the scripts were given, whatever order they ended in.
    std::vector<std::pair<int, QString>> listed = m_failedOrFlaky;
    // Sorting by script index alone, and stably, keeps the tests of one script in their own order:
    // entries from scripts 2, 0, 2 come out as 0, 2, 2.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    QString lines;
    for (const auto& [script, line] : listed)
        lines += line + '\n';
    // As ctest and pytest list their slowest, for a run long enough to be worth shortening.
    if (SecondsSince(m_start) > 60) {
        std::vector<std::pair<double, QString>> slowest = m_scriptSeconds;
        // Longest first, with equal times left in the order the scripts ended; at most five are
        // listed, each with one decimal, so 12.34 s shows as 12.3 s.
        std::stable_sort(slowest.begin(), slowest.end(),
                         [](const auto& left, const auto& right) { return left.first > right.first; });
        for (std::size_t index = 0; index < slowest.size() && index < 5; ++index)
            lines += QStringLiteral("SLOW   %1 (%2 s)\n").arg(slowest[index].second).arg(slowest[index].first, 0, 'f', 1);
    }
    return lines;
}

void TerminalReporter::RunEnds()
{
    if (m_progress)
        m_progress->Erase();
    // The totals come before the list, and both go through Write so that FAILED, FLAKY and SLOW
    // get their colours.
    Write(ClosingLines(m_totals) + ClosingList());
    m_out.Finish();
}

void TerminalReporter::PrintUpdates(int script)
{
    const auto pending = m_pendingUpdates.find(script);
    if (pending == m_pendingUpdates.end())
        return;
    for (const std::string& line : pending->second)
        Write(QString::fromStdString(line + "\n"));
    // Erased once printed, so the call from ScriptEnds does not repeat what TestEnds already
    // wrote.
    m_pendingUpdates.erase(pending);
}

} // namespace KovaScript
