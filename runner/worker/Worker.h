#pragma once
// The worker side of kova-script: started again by the coordinator with --worker, it loads the
// plug-ins once, then runs the scripts it is handed one at a time, each in a fresh script engine
// with a fresh viewer session, and reports everything it would have printed as messages (see
// Protocol.h). It exits when the coordinator closes its pipe.

#include "Options.h"

namespace KovaScript {

// Returns the worker's exit status.
int RunWorker(const Options& options);

} // namespace KovaScript
