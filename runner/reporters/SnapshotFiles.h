#pragma once
// Writes the files of each snapshot check that reaches it (results of a mismatch, baselines in
// update mode), then tells the reporters after it what it kept. Placed after AsTheyEnd, it sees
// only the attempt that counts, so a retried attempt leaves neither results nor baselines.
//
// A file that cannot be written fails the check that made it: by throwing (OnFailure::Throw:
// scripts run in this process, where the check is still running), or by turning the test's
// result into a failure with the write error before the reporters after this stage hear of it
// (OnFailure::Report: the coordinator, after the check); the run then fails too. A check that
// failed by itself keeps its own failure, without a claim that its results were written.
//
// An image's attachment carries the bytes of its images from here on, so that the HTML report
// shows this run's images whatever the results folder holds when it is written.
//
// The first result kept in the output folder makes the folder and its marker (OutputFolder.h),
// so that the next run may clear it; baselines alone leave no folder behind.

#include "Forwarding.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KovaScript {

class SnapshotFiles : public Forwarding {
public:
    enum class OnFailure { Throw, Report };

    SnapshotFiles(RunReporter& next, OnFailure onFailure, std::string outputFolder)
        : Forwarding(next), m_onFailure(onFailure), m_outputFolder(std::move(outputFolder))
    {
    }

    void ScriptBegins(int script, const QString& name, int attempt) override;
    void Snapshot(int script, const QString& test, const Kova::Snapshot::SnapshotOutcome& outcome) override;
    void TestEnds(int script, const TestEnd& end) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;

    bool Failed() const { return m_failed; }

private:
    // A check whose files could not be written, waiting for its test's end.
    struct Unkept {
        QString test;
        QString claimed;  // the check's own failure, as it reached the test; empty when it passed
        QString failure;  // what the test fails with instead
    };

    // The result as it stands once the unkept files of its test are counted; marks them applied.
    TestResult WithUnkept(int script, TestResult result);

    OnFailure m_onFailure;
    std::string m_outputFolder;
    std::map<int, std::vector<Unkept>> m_unkept;
    bool m_failed = false;
};

} // namespace KovaScript
