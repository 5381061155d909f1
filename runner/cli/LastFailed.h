#pragma once
// --last-failed: narrows the run to what failed in the last run, as the last-run file of the
// output folder records it (LastRunFile.h), before the folder is cleared.

#include "Options.h"

namespace KovaScript {

// Sets the scripts and the titles of the tests to run, saying on standard error what it chose.
// With nothing failed in the last run (or no file), every script given runs; answers false when
// none is given, and there is nothing to run. Throws Fatal naming the file and the cause when it
// cannot be read or is not a last-run file.
bool SelectLastFailed(Options& options);

} // namespace KovaScript
