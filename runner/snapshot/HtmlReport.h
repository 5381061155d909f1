#pragma once
// The run as a self-contained HTML page: FOLDER/index.html with the images beside it in
// FOLDER/images/. No network, no outside scripts or fonts; it opens from file://.
//
// The page starts with the run's totals, a filter box (script path or test name) and one check
// box per status, then each script (failed scripts first) with its tests (failed tests first and
// open). A failure shows SCRIPT:LINE and its code frame when they are known. An image mismatch
// shows expected, actual and diff side by side, each a link to its file that opens it at 100% in
// an overlay, and a view that slides or flips between expected and actual (at 100% on request); a
// scene-graph mismatch a table with one row per difference; renderer counters a table of the
// twelve with the differing ones marked. Every text from a run is escaped; the page's script
// only ever sets text, never markup.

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
