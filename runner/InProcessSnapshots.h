#pragma once
// The snapshot checks of scripts run in kova-script's own process (-i, --in-process), which have
// no coordinator to hand their files to.

#include "SnapshotChecks.h"
#include "SnapshotReport.h"

#include <QString>

#include <string>
#include <vector>

namespace KovaScript {

class ScriptEnvironment;

// For scripts run in this process: writes a check's files at once (a file that cannot be written
// fails the check), prints "updated: PATH" after the line of the test that wrote the baseline,
// and collects the attachments of each script.
class InProcessSnapshots {
public:
    // The settings of a script with a file, or of code without one (-e, -i: the checks refuse).
    void Attach(ScriptEnvironment& environment, const SnapshotSettings& settings);
    // After the script: its attachments, and the "updated:" lines of checks outside any test.
    std::vector<TestAttachment> ScriptEnded();
    int Updated() const { return m_updated; }

private:
    void Keep(const Kova::Snapshot::SnapshotOutcome& outcome);
    void PrintUpdates();

    QString m_script;
    std::vector<QString> m_openTests;
    std::vector<std::string> m_pendingUpdates;
    std::vector<TestAttachment> m_attachments;
    int m_updated = 0;
};

} // namespace KovaScript
