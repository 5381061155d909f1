/*
 * Connects the test and snapshot callbacks of a script environment to state kept per script:
 * Attach installs them, Keep records each outcome as it arrives, and ScriptEnded hands over the
 * attachments and resets for the next script, while the count of updated baselines runs on.
 */
#include "InProcessSnapshots.h"

#include "Output.h"
#include "ScriptEnvironment.h"

namespace KovaScript {

namespace Snapshot = Kova::Snapshot;

void InProcessSnapshots::Attach(ScriptEnvironment& environment, const SnapshotSettings& settings)
{
    m_script = settings.scriptPath;
    // The callbacks hold this, so the object must neither move nor die while the environment can
    // still run code.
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
    // Goes first: if it throws, the outcome leaves no pending line, count or attachment behind.
    Snapshot::WriteSnapshotFiles(outcome);
    m_pendingUpdates.insert(m_pendingUpdates.end(), outcome.updatedBaselines.begin(), outcome.updatedBaselines.end());
    m_updated += static_cast<int>(outcome.updatedBaselines.size());
    // The innermost open test names the attachment; outside any test the script path does.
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
    m_openTests.clear();
    std::vector<TestAttachment> attachments;
    attachments.swap(m_attachments);
    return attachments;
}

} // namespace KovaScript
