#pragma once
// Writes the files of each snapshot check that reaches it (results of a mismatch, baselines in
// update mode), then tells the reporters after it what it kept. Placed after InOrder, it sees
// only the attempt that counts, so a retried attempt leaves neither results nor baselines.
//
// A file that cannot be written either fails the check that made it (OnFailure::Throw: scripts
// run in this process, where the check is still running) or is reported as a problem of the run,
// which then fails (OnFailure::Report: the coordinator, long after the check).
//
// The first result kept in the output folder makes the folder and its marker (OutputFolder.h),
// so that the next run may clear it; baselines alone leave no folder behind.

#include "Forwarding.h"

#include <string>
#include <utility>

namespace KovaScript {

class SnapshotFiles : public Forwarding {
public:
    enum class OnFailure { Throw, Report };

    SnapshotFiles(RunReporter& next, OnFailure onFailure, std::string outputFolder)
        : Forwarding(next), m_onFailure(onFailure), m_outputFolder(std::move(outputFolder))
    {
    }

    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override;

    bool Failed() const { return m_failed; }

private:
    OnFailure m_onFailure;
    std::string m_outputFolder;
    bool m_failed = false;
};

} // namespace KovaScript
