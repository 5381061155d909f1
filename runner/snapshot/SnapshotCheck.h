#pragma once
// The snapshot checks as a script runs them: find the baseline beside the script, compare, and
// say which files to keep, under the update mode of the run.
//
// A check computes and writes nothing itself: it returns its verdict, the message of a failure,
// the files to write (baselines, and the expected, actual and diff files of a mismatch) and what
// the HTML report should show. The worker that runs the script can send that to the coordinator,
// which writes the files (WriteSnapshotFiles) and prints "updated: PATH" for each baseline.
//
//   SnapshotContext context{"tests/part.js", "kova-results/tests/part.js", UpdateMode::None};
//   SnapshotOutcome outcome = CheckImageSnapshot(context, "front", frame, options);
//   WriteSnapshotFiles(outcome);
//   if (!outcome.passed) throw ScriptError(outcome.message);
//
// Baselines of tests/part.js live in tests/part.js.snapshots/: NAME.png, NAME.xml,
// NAME.counts.json, NAME.json and NAME.perf.json, unless the context's path template puts them elsewhere; each
// with any alternatives NAME.1.png, NAME.2.png, ... beside it.
//
// Beside a kept actual, when the context knows the run's results folder, goes the record of where
// its baseline lies (NAME-actual.EXT.baseline, AcceptResults.h), which kova-script accept follows.

#include "snapshot/Counters.h"
#include "snapshot/ImageCompare.h"
#include "snapshot/Performance.h"
#include "snapshot/RunResults.h"
#include "snapshot/SceneGraphDifferences.h"

#include <QJsonValue>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Kova::Snapshot {

enum class UpdateMode {
    None,    // compare; a missing baseline or a mismatch fails
    All,     // -u, --update-snapshots: a missing or mismatching baseline is replaced and passes
    Missing, // --update-snapshots=missing: only missing baselines are written
};

// "" (the flag alone) and "all" give All, "missing" gives Missing, "none" None; anything else
// throws std::invalid_argument naming the value.
UpdateMode ParseUpdateMode(const std::string& value);

// Letters, digits, '-', '_' and '.', not empty and not "." or "..", and short enough that the
// longest file it names (NAME-expected.counts.json) fits the file system's limit for a name
// (NAME_MAX, 255 bytes): at most kMaxSnapshotNameBytes. Throws std::invalid_argument naming the
// name and the rule otherwise.
extern const std::size_t kMaxSnapshotNameBytes;
void ValidateSnapshotName(const std::string& name);


// tests/part.js -> tests/part.js.snapshots
std::string BaselineFolder(const std::string& scriptPath);
// The results folder of a script: OUTPUT/ and the script's path relative to the root folder
// (tests/part.js from the root "." -> kova-results/tests/part.js; /src/tests/part.js from the
// root /src -> kova-results/tests/part.js). A relative path is taken from the process's current
// folder. Throws std::invalid_argument naming both for a script that is not below the root, whose
// results would land outside OUTPUT.
std::string ResultsFolder(const std::string& outputFolder, const std::string& scriptPath,
                          const std::string& rootFolder);

// The texts of failures that are not about a difference.
extern const char* const kNeedsScriptFile;       // "snapshot: needs a script file for its baselines"
extern const char* const kRendererReportModeOff; // "snapshot.counts: the renderer report mode is off"

struct SnapshotContext {
    std::string scriptPath;
    std::string resultsFolder;
    UpdateMode update = UpdateMode::None;
    // Where baselines live (SnapshotPathTemplate.h); empty: the default template.
    std::string pathTemplate = {};
    // The renderer's key (RendererKey), needed only when the template holds {renderer}.
    std::string renderer = {};
    // The run's results folder, of which `resultsFolder` is the script's part: with it, what a
    // check keeps carries the command that accepts it (AcceptCommand).
    std::string outputFolder = {};
    // The config file's project the script runs in, for {project}; empty: none.
    std::string project = {};
};

// The baseline file of the check of `name` with `extension`, by the context's template: every
// check finds and writes its baseline here. Throws std::invalid_argument for a template that is
// not valid, std::runtime_error when it needs the renderer and the context has none.
std::string BaselinePath(const SnapshotContext& context, const std::string& name, const std::string& extension);

// Every file a check of `name` may write, by its path: the baseline and the results of a
// mismatch (expected, actual, and for images the diff). Two checks of one script that share any
// of them would overwrite each other's files. `extension` is the check's ("png", "xml",
// "counts.json", "json").
std::vector<std::string> SnapshotFilePaths(const SnapshotContext& context, const std::string& name,
                                           const std::string& extension);

struct SnapshotFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

struct SnapshotOutcome {
    bool passed = false;
    // Empty when passed.
    std::string message;
    // Baselines written (in update mode) and results kept, in the order to write them.
    std::vector<SnapshotFile> files;
    // The baselines among the files: one "updated: PATH" line each.
    std::vector<std::string> updatedBaselines;
    // For the HTML report, on a mismatch.
    std::optional<Attachment> attachment;
    // The check and its name, "snapshot.image front", for messages about its files.
    std::string check = {};
    // The failure's text should its results not be written: `message` may say where they went.
    std::string messageIfNotKept = {};
    // When it passed by an alternative baseline, not the main one: that baseline's path (and the
    // attachment an AlternativeAttachment naming it).
    std::string matchedAlternative = {};
};

// A check's alternative baselines, each as good as the main one: NAME.1.EXT, NAME.2.EXT, ... beside
// it (BaselinePath of "NAME.1", ...), up to the first number without a file. A check compares
// them, in turn, only when the main baseline exists and does not match; updating writes only the
// main one.

// Each validates the name first (std::invalid_argument) and reads the baseline if there is one;
// an unreadable baseline (not a PNG, not JSON, ...) throws std::runtime_error naming it, and is
// never overwritten except in update mode All.
SnapshotOutcome CheckImageSnapshot(const SnapshotContext& context, const std::string& name, const Image& actual,
                                   const ImageCompareOptions& options);
SnapshotOutcome CheckCountersSnapshot(const SnapshotContext& context, const std::string& name,
                                      const RendererCounters& actual);
SnapshotOutcome CheckValueSnapshot(const SnapshotContext& context, const std::string& name, const QJsonValue& actual);
// Fails when the actual is slower than the baseline by the rule of Performance.h; a run that is
// as fast or faster passes and leaves the baseline as it is. Throws std::invalid_argument for
// timings or a maxSlowdown that are not valid.
SnapshotOutcome CheckPerformanceSnapshot(const SnapshotContext& context, const std::string& name,
                                         const FrameTimings& actual, double maxSlowdown);

// The verdict of Debug.CompareSceneGraphReport on two report files, the baseline as report 1:
// true when they match, false when they do not; it throws when a file cannot be compared.
using SceneGraphVerdict = std::function<bool(const std::string& baselinePath, const std::string& actualPath)>;

// That verdict from the command's own comparison (report/ReportComparison.h), by its result: a
// file it cannot compare throws std::runtime_error "Debug.CompareSceneGraphReport failed: TEXT",
// TEXT being what the command would fail with. Paths are UTF-8, as the command's are.
bool CompareSceneGraphReportFiles(const std::string& baselinePath, const std::string& actualPath);

struct SceneGraphSnapshotOptions {
    enum class Comparison {
        WholeReport, // every element and attribute (ListReportDifferences)
        Command,     // exactly Debug.CompareSceneGraphReport's verdict, explained by ListSceneGraphDifferences
    };
    Comparison comparison = Comparison::WholeReport;
    // Relative, for the numbers of the whole report.
    double tolerance = kDefaultReportTolerance;
    // "Name" values or element names (in any case: "Camera"), whose elements are left out with
    // everything below them (SceneGraphReport::RemoveSubtrees), and "@ATTRIBUTE", an attribute
    // left out of every element.
    std::vector<std::string> ignore;
};

// Throws std::invalid_argument naming the entry: an empty one, "@" alone, "@ElementID" (which
// pairs the elements), or a tolerance that is negative or not finite.
void ValidateSceneGraphSnapshotOptions(const SceneGraphSnapshotOptions& options);

// `actualReportPath` is the report just saved (Debug.GetSceneGraphReport). With `ignore`, both
// reports are reduced before they are compared; in the command's comparison `scratchFolder`
// holds the reduced copies that the verdict compares. The baseline keeps the whole report, so
// that `ignore` and the comparison can change later.
SnapshotOutcome CheckSceneGraphSnapshot(const SnapshotContext& context, const std::string& name,
                                        const std::string& actualReportPath, const SceneGraphSnapshotOptions& options,
                                        const std::string& scratchFolder, const SceneGraphVerdict& verdict);

// Creates the folders and writes each file through the atomic writer, in order; throws
// std::runtime_error naming the path that could not be written.
void WriteSnapshotFiles(const SnapshotOutcome& outcome);

} // namespace Kova::Snapshot
