/*
 * Shapes a run's results and snapshot attachments for the HTML report, and collects those
 * attachments when scripts run in this process. Attach hooks an environment's test and snapshot
 * callbacks; Keep then writes each outcome's files at once and queues its "updated" lines and
 * attachment. The lines go out when a test ends, and ScriptEnded flushes the rest and hands over
 * the script's attachments. ReportOf joins attachments to tests by name alone.
 */
#include "SnapshotReport.h"

#include "Output.h"
#include "ScriptEnvironment.h"

#include <cmath>

namespace KovaScript {
namespace {

namespace Snapshot = Kova::Snapshot;

// Rounds to the nearest millisecond: 1.2346 seconds give 1234.6 and so 1235, where the cast alone
// would cut to 1234.
std::int64_t Milliseconds(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

} // namespace

Snapshot::RunResults ReportOf(const std::vector<ScriptResult>& results,
                              const std::vector<std::vector<TestAttachment>>& attachments, double seconds)
{
    Snapshot::RunResults run;
    run.durationMs = Milliseconds(seconds);
    for (std::size_t index = 0; index < results.size(); ++index) {
        const ScriptResult& result = results[index];
        Snapshot::ScriptResults& script = run.scripts.emplace_back();
        script.path = result.name.toStdString();
        script.durationMs = Milliseconds(result.seconds);
        for (const TestResult& test : result.tests) {
            Snapshot::TestResult& shown = script.tests.emplace_back();
            shown.name = test.name.toStdString();
            // Skipped is asked first, so a skipped test shows as skipped whatever its passed flag
            // holds.
            shown.status = test.skipped  ? Snapshot::TestStatus::Skipped
                           : test.passed ? Snapshot::TestStatus::Passed
                                         : Snapshot::TestStatus::Failed;
            shown.durationMs = Milliseconds(test.seconds);
            shown.failureMessage = test.message.toStdString();
            shown.retries = static_cast<int>(test.earlierFailures.size());
        }
        if (index >= attachments.size())
            continue;
        // A test's attachments go to its result; two tests of one name share them, in order.
        for (const TestAttachment& attachment : attachments[index]) {
            const std::string name = attachment.test.toStdString();
            Snapshot::TestResult* owner = nullptr;
            // A passed owner gives way to the next test of the same name, any other is kept.
            // Passed, Failed, Failed picks the second; if all passed, the last one gets the
            // attachment.
            for (Snapshot::TestResult& test : script.tests)
                if (test.name == name && (!owner || owner->status == Snapshot::TestStatus::Passed))
                    owner = &test;
            // Reached, for one, by a check made outside any test, which Keep files under the
            // script's path. The added entry gets only a name, and later attachments of that name
            // find it in the loop above.
            if (!owner) {
                owner = &script.tests.emplace_back();
                owner->name = name;
            }
            owner->attachments.push_back(attachment.attachment);
        }
    }
    return run;
}

void InProcessSnapshots::Attach(ScriptEnvironment& environment, const SnapshotSettings& settings)
{
    m_script = settings.scriptPath;
    // The callbacks hold this object's address, so it must stay in place for as long as the
    // environment can call them. Open tests form a stack whose last entry is the innermost.
    environment.SetTestObserver({[this](const QString& name) { m_openTests.push_back(name); },
                                 [this] {
                                     if (!m_openTests.empty())
                                         m_openTests.pop_back();
                                     PrintUpdates();
                                 }});
    environment.SetSnapshots(settings, [this](const Snapshot::SnapshotOutcome& outcome) { Keep(outcome); });
}

void InProcessSnapshots::Keep(const Snapshot::SnapshotOutcome& outcome)
{
    // Writing comes first: if it throws, no baseline is announced or counted as updated.
    Snapshot::WriteSnapshotFiles(outcome);
    m_pendingUpdates.insert(m_pendingUpdates.end(), outcome.updatedBaselines.begin(), outcome.updatedBaselines.end());
    m_updated += static_cast<int>(outcome.updatedBaselines.size());
    if (outcome.attachment)
        m_attachments.push_back({m_openTests.empty() ? m_script : m_openTests.back(), *outcome.attachment});
}

void InProcessSnapshots::PrintUpdates()
{
    for (const std::string& path : m_pendingUpdates)
        WriteOut("updated: " + path + "\n");
    m_pendingUpdates.clear();
}

std::vector<TestAttachment> InProcessSnapshots::ScriptEnded()
{
    PrintUpdates();
    // A test that never reported its end must not lend its name to the next script's attachments.
    // The m_updated count is not reset here and runs on across scripts.
    m_openTests.clear();
    std::vector<TestAttachment> attachments;
    attachments.swap(m_attachments);
    return attachments;
}

} // namespace KovaScript
