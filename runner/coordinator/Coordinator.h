#pragma once
// The coordinator side of kova-script: it hands the scripts to worker processes (kova-script
// started again with --worker), one script at a time per worker, and turns what each worker
// reports into results events as they arrive. A worker that crashes, runs past the time limit or
// passes the memory limit is ended and costs the script it was running, which fails at the test it
// was in; a fresh worker takes the scripts still to run. A script with a failed test runs again
// in a fresh worker while it has retries left. The scripts of a config file's projects run in
// workers of their project's own (its options and limits), which give way to another project's
// once none of their project's scripts waits. The coordinator prints and writes nothing itself,
// and never starts a script engine or a viewer session.

#include "Options.h"
#include "RunEvents.h"

#include <QString>

#include <vector>

namespace KovaScript {

struct CoordinatedRun {
    // 0 when every test passed, 1 when one failed or a worker failed, 128 + the signal after an
    // interrupt.
    int exitStatus = 0;
    // Set when the run stopped before any script ran (a plug-in or the scene failed to load);
    // no run events followed RunBegins then.
    QString startFailure;
};

// The scripts of this shard, in the order given.
std::vector<ScriptSource> ShardOf(const Options& options);

// The memory limit of a worker without --memory-limit: the machine's memory divided by twice the
// workers, at most 8192 MB, but never below what a worker needs to draw frames of the size.
long long DefaultMemoryLimitMegabytes(long long machineMegabytes, int workers, int frameWidth, int frameHeight);

// The renderer's drawing threads (LP_NUM_THREADS) of the worker in `slot` (0 to workers - 1) when
// `workers` run at once on `cores`. One worker alone takes every core. Several draw each on its
// own thread (0): the workers already fill the cores, and handing a frame to drawing threads
// costs them more than it gains. A user's own setting (`requested`, null when unset) is kept up
// to the worker's share of the cores (cores / workers, the first cores % workers slots one
// more), so that the workers together never ask for more threads than there are cores; one the
// renderer would not read as a count is taken as unset.
int RendererThreads(int cores, int workers, int slot, const char* requested);

// The runs of --repeat-each: each script's runs one after the other, numbered from 1; the
// scripts as they are for one run.
std::vector<ScriptSource> Repeated(const std::vector<ScriptSource>& scripts, int repeatEach);

// Runs the scripts (already read) in workers, telling events what happens.
CoordinatedRun RunCoordinated(const Options& options, const std::vector<ScriptSource>& scripts, RunReporter& events);

} // namespace KovaScript
