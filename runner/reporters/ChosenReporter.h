#pragma once
// The reporter a --reporter names, writing to standard output or to its file.

#include "Options.h"
#include "RunEvents.h"
#include "Totals.h"

#include <memory>

namespace KovaScript {

// Throws Fatal, before any script runs, when the reporter's file cannot be written.
std::unique_ptr<RunReporter> MakeReporter(const ReporterChoice& choice, const Totals& totals);

} // namespace KovaScript
