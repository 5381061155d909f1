#include "SnapshotFiles.h"

#include <exception>

namespace KovaScript {

void SnapshotFiles::Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome)
{
    Next().Snapshot(script, test, outcome);
    try {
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
