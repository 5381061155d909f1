#pragma once
// Taking a run's actual files as the new baselines, from its results folder alone: the images a
// CI machine drew, downloaded as an artifact, without running the suite again.
//
// A results folder mirrors the scripts' paths relative to the run's root: the actual of check
// NAME of tests/part.js is RESULTS/tests/part.js/NAME-actual.EXT. Beside it the run keeps a
// record of where it placed the baseline, NAME-actual.EXT.baseline (BaselinePlace as JSON), which
// accept follows, whatever snapshot path template the run used; without one (results kept before
// runs wrote it) the baseline is the default tests/part.js.snapshots/NAME.EXT of the checkout the
// run used as its root. The HTML report keeps the same record beside each actual image it copies
// (images/1-2-1-actual.png.baseline), so a merged report's images folder can be accepted too.
//
//   const AcceptPlan plan = PlanAccept("ci-results", ".", std::nullopt);
//   if (!plan.refused.empty()) throw std::runtime_error(plan.refused.front());
//   for (const AcceptedResult& result : plan.accepted) { WriteAccepted(result); ... }

#include "snapshot/RunResults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QRegularExpression;

namespace Kova::Snapshot {

struct AcceptedResult {
    std::string actualPath;   // below the results folder
    std::string baselinePath; // relative to the checkout: tests/part.js.snapshots/front.png
};

struct AcceptPlan {
    // By baseline path.
    std::vector<AcceptedResult> accepted;
    // One text per result that cannot be accepted, naming it and why: its script is not in the
    // checkout, its baseline would lie outside it, or it is not a file of its kind.
    std::vector<std::string> refused;
};

// The record of an actual's baseline: ACTUAL.baseline beside it.
std::string BaselineRecordPath(const std::string& actualPath);
// {"script": ..., "baseline": ...}, one line.
std::vector<std::uint8_t> BaselineRecordBytes(const BaselinePlace& place);
// Throws std::runtime_error naming `path` for a record that is not one.
BaselinePlace ReadBaselineRecord(const std::string& path);

// Every NAME-actual.EXT below `resultsFolder` (EXT: png, xml, counts.json, perf.json, json) whose
// baseline path matches `filter` (anywhere, as QRegularExpression matches) when one is given. The
// results of mismatches beside them (expected, diff) are not baselines and are passed over. A
// record that is not readable, or names a baseline of another kind, refuses its result; two
// results of one baseline are accepted once when their bytes are the same (a report kept inside
// the results folder), and refused otherwise. Throws std::runtime_error naming `resultsFolder`
// when it is not a folder that can be read.
AcceptPlan PlanAccept(const std::string& resultsFolder, const std::string& checkoutFolder,
                      const std::optional<QRegularExpression>& filter);

// Copies the actual over its baseline (`checkoutFolder`/baselinePath) through the atomic writer,
// creating the baseline folder when needed. Throws std::runtime_error naming the path.
void WriteAccepted(const AcceptedResult& result, const std::string& checkoutFolder);

// The one command line that accepts the actual of check `name` (extension `extension`) of the
// script at `relativeScript` (its path inside `outputFolder`), quoted for a POSIX shell:
//   kova-script accept kova-results -g '^tests/part\.js\.snapshots/front\.png$'
std::string AcceptCommand(const std::string& outputFolder, const std::string& relativeScript,
                          const std::string& name, const std::string& extension);
// The same for the actual whose baseline is `baselinePath`, relative to the run's root.
std::string AcceptCommand(const std::string& outputFolder, const std::string& baselinePath);

} // namespace Kova::Snapshot
