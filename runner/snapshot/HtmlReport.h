#pragma once
// The run as a self-contained HTML page: FOLDER/index.html with the images beside it in
// FOLDER/images/. No network, no outside scripts or fonts; it opens from file://.
//
// The page starts with the run's totals, then each script (failed scripts first) with its tests
// (failed tests first and open). An image mismatch shows expected, actual and diff side by side
// and a view that slides or flips between expected and actual; a scene-graph mismatch a table with
// one row per difference; renderer counters a table of the twelve with the differing ones marked.

#include "snapshot/RunResults.h"

#include <string>

namespace Kova::Snapshot {

// The first line of the page, e.g. "2 failed, 5 passed, 1 flaky: 8 tests in 3 scripts, 4.2 s".
std::string TotalsLine(const RunResults& run);

// Creates the folder if needed, copies the images and writes index.html (each file through the
// atomic writer). An image file that cannot be read is shown as missing, with its path, rather
// than losing the report. Throws std::runtime_error naming the path when a file cannot be written.
void WriteHtmlReport(const RunResults& run, const std::string& folder);

} // namespace Kova::Snapshot
