#pragma once
// What the snapshot checks of a run leave behind besides their verdicts: the files, the
// "updated: PATH" lines and the HTML report. The coordinator keeps what its workers send; the
// in-process loop keeps what its own scripts find (InProcessSnapshots).

#include "SnapshotChecks.h"
#include "TestResults.h"

#include "snapshot/RunResults.h"

#include <QString>

#include <string>
#include <vector>

namespace KovaScript {

class ScriptEnvironment;

// What a snapshot check of a test left for the HTML report.
struct TestAttachment {
    QString test;
    Kova::Snapshot::Attachment attachment;
};

// The run as the HTML report shows it; attachments[i] belongs to results[i] (missing: none).
Kova::Snapshot::RunResults ReportOf(const std::vector<ScriptResult>& results,
                                    const std::vector<std::vector<TestAttachment>>& attachments, double seconds);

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
