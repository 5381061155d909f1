#pragma once
// The coordinator side of kova-script: it hands the scripts to worker processes (kova-script
// started again with --worker), one script at a time per worker, collects what each prints and
// reports as it happens, and writes it to standard output whole and in the order the scripts
// were given. A worker that crashes, runs past the time limit or passes the memory limit is
// ended and costs the script it was running, which fails at the test it was in; a fresh worker
// takes the scripts still to run. The coordinator itself never starts a script engine or a
// viewer session.

#include "Options.h"
#include "TestResults.h"

#include "SnapshotReport.h"

#include <QString>

#include <vector>

namespace KovaScript {

struct CoordinatedRun {
    int exitStatus = 0;
    // One per script in the order given, finished or (after an interrupt) skipped.
    std::vector<ScriptResult> results;
    // For each script of results, the attachments of its snapshot checks (of the attempt that
    // counts), in the order they were made.
    std::vector<std::vector<TestAttachment>> attachments;
    // Set when the run stopped before any script ran (a plug-in or the scene failed to load).
    QString startFailure;
};

// The scripts of this shard, in the order given.
std::vector<ScriptSource> ShardOf(const Options& options);

// Runs the scripts (already read) in workers and prints their output and the closing lines.
CoordinatedRun RunCoordinated(const Options& options, const std::vector<ScriptSource>& scripts);

} // namespace KovaScript
