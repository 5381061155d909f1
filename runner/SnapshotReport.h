#pragma once
// What the snapshot checks of a run leave behind besides their verdicts: the files, the
// "updated: PATH" lines and the HTML report. The coordinator keeps what its workers send; the
// in-process loop keeps what its own scripts find (InProcessSnapshots.h).

#include "TestResults.h"

#include "snapshot/RunResults.h"

#include <QString>

#include <vector>

namespace KovaScript {

// What a snapshot check of a test left for the HTML report.
struct TestAttachment {
    QString test;
    Kova::Snapshot::Attachment attachment;
};

// The run as the HTML report shows it; attachments[i] belongs to results[i] (missing: none).
Kova::Snapshot::RunResults ReportOf(const std::vector<ScriptResult>& results,
                                    const std::vector<std::vector<TestAttachment>>& attachments, double seconds);

} // namespace KovaScript
