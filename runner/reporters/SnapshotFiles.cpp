#include "SnapshotFiles.h"

#include "snapshot/OutputFolder.h"

#include <algorithm>
#include <exception>

namespace KovaScript {
namespace {

// Whether the outcome keeps a result (expected, actual, diff), not only baselines.
bool KeepsResults(const Kova::Snapshot::SnapshotOutcome& outcome)
{
    return std::any_of(outcome.files.begin(), outcome.files.end(), [&](const Kova::Snapshot::SnapshotFile& file) {
        return std::find(outcome.updatedBaselines.begin(), outcome.updatedBaselines.end(), file.path) ==
               outcome.updatedBaselines.end();
    });
}

} // namespace

void SnapshotFiles::Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome)
{
    Next().Snapshot(script, test, outcome);
    try {
        if (KeepsResults(outcome))
            Kova::Snapshot::MarkOutputFolder(m_outputFolder);
        Kova::Snapshot::WriteSnapshotFiles(outcome);
    } catch (const std::exception& error) {
        if (m_onFailure == OnFailure::Throw)
            throw;
        Next().Problem(QStringLiteral("kova-script: %1").arg(QString::fromUtf8(error.what())));
        m_failed = true;
        return;
    }
    Next().SnapshotKept(script, test, outcome.updatedBaselines, outcome.attachment);
}

} // namespace KovaScript
