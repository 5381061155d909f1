#pragma once
// Writes the files of each snapshot check that reaches it (results of a mismatch, baselines in
// update mode), then tells the reporters after it what it kept. Placed after InOrder, it sees
// only the attempt that counts, so a retried attempt leaves neither results nor baselines.
//
// A file that cannot be written either fails the check that made it (OnFailure::Throw: scripts
// run in this process, where the check is still running) or is reported as a problem of the run,
// which then fails (OnFailure::Report: the coordinator, long after the check).

#include "Forwarding.h"

namespace KovaScript {

class SnapshotFiles : public Forwarding {
public:
    enum class OnFailure { Throw, Report };

    SnapshotFiles(RunReporter& next, OnFailure onFailure) : Forwarding(next), m_onFailure(onFailure) {}

    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override;

    bool Failed() const { return m_failed; }

private:
    OnFailure m_onFailure;
    bool m_failed = false;
};

} // namespace KovaScript
