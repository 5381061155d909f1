/*
 * Collects the events of a run by script index and turns them into one document at the end.
 * ScriptBegins starts a script's record, the output, error line and snapshot events add to it, and
 * ScriptEnds completes it with the result if the attempt counts. Document reads these records and
 * the shared totals without changing them, and RunEnds writes what it returns.
 */
#include "JsonReporter.h"

#include "SnapshotReport.h"

#include "snapshot/SnapshotJson.h"

#include <QJsonDocument>

#include <cmath>
#include <cstring>

namespace KovaScript {
namespace {

namespace Snapshot = Kova::Snapshot;

qint64 Milliseconds(double seconds)
{
    // Rounds to the nearest millisecond; zero, a negative time and NaN give 0.
    return seconds > 0 ? static_cast<qint64>(std::llround(seconds * 1000.0)) : 0;
}

QString StatusOf(const Snapshot::TestResult& test)
{
    if (test.status == Snapshot::TestStatus::Skipped)
        return QStringLiteral("skipped");
    if (test.status == Snapshot::TestStatus::Failed)
        return QStringLiteral("failed");
    // Flaky is asked only once skipped and failed are ruled out, so it marks a test that passed in
    // the end.
    return test.Flaky() ? QStringLiteral("flaky") : QStringLiteral("passed");
}

// Joins two views of one test: name, status, duration and attachments from the report's, message
// and earlier failures from the run's. The second may be null, and then its fields are written
// empty.
QJsonObject TestObject(const Snapshot::TestResult& shown, const TestResult* test)
{
    QJsonArray attachments;
    for (const Snapshot::Attachment& attachment : shown.attachments)
        attachments.append(Snapshot::AttachmentToJson(attachment));
    QJsonArray earlier;
    if (test)
        for (const EarlierFailure& failure : test->earlierFailures)
            earlier.append(QJsonObject{{"message", failure.message}, {"type", failure.type}});
    return QJsonObject{
        {"name", QString::fromStdString(shown.name)},
        {"status", StatusOf(shown)},
        {"durationMs", static_cast<qint64>(shown.durationMs)},
        {"message", test ? test->message : QString()},
        {"errorType", test ? test->errorType : QString()},
        {"earlierFailures", earlier},
        {"attachments", attachments},
    };
}

} // namespace

void JsonReporter::RunBegins(const RunBegin& begin)
{
    m_begin = begin;
    // A steady clock, so that a change of the system time during the run does not distort the
    // duration.
    m_start = std::chrono::steady_clock::now();
}

void JsonReporter::ScriptBegins(int script, const QString&, int attempt)
{
    Script& held = m_scripts[script];
    // A retry begins with an empty record; otherwise the output and attachments of the failed
    // attempt would mix with those of the new one.
    held = Script{};
    held.attempt = attempt;
}

void JsonReporter::Output(int script, const std::string& text)
{
    m_scripts[script].output += text;
}

void JsonReporter::ErrorLine(int script, const std::string& line)
{
    m_scripts[script].errorLines.append(QString::fromStdString(line));
}

void JsonReporter::SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                                const std::optional<Kova::Snapshot::Attachment>& attachment)
{
    Script& held = m_scripts[script];
    for (const std::string& path : updated)
        held.updated.append(QString::fromStdString(path));
    // Stored with the test's name, since a script's attachments lie in one list and have to find
    // their test again.
    if (attachment)
        held.attachments.push_back({test, *attachment});
}

void JsonReporter::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    // An attempt that does not count leaves the result empty, and Document passes over such a
    // script.
    if (counts)
        m_scripts[script].result = result;
}

void JsonReporter::Problem(const QString& line)
{
    m_problems.append(line);
}

void JsonReporter::RunInterrupted(int signal)
{
    const char* name = sigabbrev_np(signal);
    // The function gives the name without its prefix, INT for SIGINT, and null for a signal it
    // does not know, which is written as SIG?.
    m_interrupted = QStringLiteral("SIG%1").arg(QString::fromLatin1(name ? name : "?"));
}

QJsonObject JsonReporter::Document() const
{
    QJsonArray scripts;
    // The map is sorted by index, so scripts appear in index order whatever order they ended in.
    for (const auto& [index, script] : m_scripts) {
        if (!script.result)
            continue;
        const ScriptResult& result = *script.result;
        // The report is made for this script alone, which is why its first script is the one
        // wanted below.
        const Snapshot::RunResults shown = ReportOf({result}, {script.attachments}, 0);
        QJsonArray tests;
        const std::vector<Snapshot::TestResult>& shownTests = shown.scripts.front().tests;
        // Tests are paired by position. A shown test beyond the end of the run's own list gets
        // null rather than a read past the end.
        for (std::size_t test = 0; test < shownTests.size(); ++test)
            tests.append(TestObject(shownTests[test], test < result.tests.size() ? &result.tests[test] : nullptr));
        scripts.append(QJsonObject{
            {"path", result.name},
            {"attempt", script.attempt},
            {"durationMs", Milliseconds(result.seconds)},
            {"output", QString::fromStdString(script.output)},
            {"errorLines", script.errorLines},
            {"updatedBaselines", script.updated},
            {"tests", tests},
        });
    }
    // Counted from the same kept results as the scripts above, so this figure agrees with the
    // tests listed.
    int skipped = 0;
    for (const auto& [index, script] : m_scripts)
        if (script.result)
            for (const TestResult& test : script.result->tests)
                skipped += test.skipped ? 1 : 0;
    return QJsonObject{
        {"run",
         QJsonObject{{"scripts", m_begin.scripts},
                     {"workers", m_begin.workers},
                     {"maxAttempts", m_begin.maxAttempts},
                     {"shard", QStringLiteral("%1/%2").arg(m_begin.shardIndex).arg(m_begin.shardCount)}}},
        {"durationMs", Milliseconds(SecondsSince(m_start))},
        {"interrupted", m_interrupted.isEmpty() ? QJsonValue() : QJsonValue(m_interrupted)},
        {"stopped", m_totals.Stopped().isEmpty() ? QJsonValue() : QJsonValue(m_totals.Stopped())},
        {"problems", m_problems},
        {"scripts", scripts},
        {"totals", QJsonObject{{"passed", m_totals.Passed()},
                               {"failed", m_totals.Failed()},
                               {"skipped", skipped},
                               {"flaky", m_totals.Flaky()},
                               {"updatedSnapshots", m_totals.Updated()}}},
    };
}

void JsonReporter::RunEnds()
{
    // The one write of this reporter: up to here nothing has reached the stream.
    m_out.Write(QJsonDocument(Document()).toJson(QJsonDocument::Indented).toStdString());
    m_out.Finish();
}

} // namespace KovaScript
