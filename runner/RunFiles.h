#pragma once
// The files a run writes once its scripts have run, whichever process ran them: the JUnit file
// (--junit) and the HTML report (--html).

#include "Options.h"
#include "SnapshotReport.h"
#include "TestResults.h"

#include <vector>

namespace KovaScript {

// Each throws Fatal naming the file and the cause; without its option, each does nothing.
void WriteJUnitOrFail(const Options& options, const std::vector<ScriptResult>& results);
void WriteHtmlOrFail(const Options& options, const std::vector<ScriptResult>& results,
                     const std::vector<std::vector<TestAttachment>>& attachments, double seconds);

} // namespace KovaScript
