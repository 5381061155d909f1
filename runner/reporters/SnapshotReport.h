#pragma once
// The run as the HTML report shows it.

#include "RunEvents.h"
#include "TestResults.h"

#include "snapshot/RunResults.h"

#include <QString>

#include <vector>

namespace KovaScript {

// The run as the HTML report shows it; attachments[i] belongs to results[i] (missing: none).
Kova::Snapshot::RunResults ReportOf(const std::vector<ScriptResult>& results,
                                    const std::vector<std::vector<TestAttachment>>& attachments, double seconds);

} // namespace KovaScript
