#pragma once
// What a run of kova-script produced, as the HTML report shows it: plain data that the
// coordinator fills from what its workers send back.
//
//   RunResults run;
//   run.durationMs = 2140;
//   ScriptResults& script = run.scripts.emplace_back();
//   script.path = "tests/part.js";
//   TestResult& test = script.tests.emplace_back();
//   test.name = "bracket is drawn";
//   test.status = TestStatus::Failed;
//   test.failureMessage = "snapshot.image: 1834 pixels differ ...";
//   test.line = 4;
//   test.codeFrame = "  3 | test('bracket is drawn', function () {\n> 4 |     snapshot.image('front');\n"
//                    "  5 | });";
//   test.attachments.push_back(ImageAttachment{"front", expectedPng, actualPng, diffPng});
//   WriteHtmlReport(run, "kova-report");

#include "snapshot/Counters.h"
#include "snapshot/Performance.h"
#include "snapshot/SceneGraphDifferences.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Kova::Snapshot {

enum class TestStatus { Passed, Failed, Skipped };

// Where a run placed a check's baseline, both paths relative to the run's root folder (the
// checkout): what `kova-script accept` needs to put an actual back, whatever path template the
// run used. Empty when the run did not know its results folder.
struct BaselinePlace {
    std::string script;   // tests/part.js
    std::string baseline; // tests/part.js.snapshots/llvmpipe-mesa-22.3/front.png

    bool Known() const { return !baseline.empty(); }
};

// The three images of a mismatch, as files. An empty expected path means there was no baseline;
// an empty diff path, no diff image (the sizes differ).
struct ImageAttachment {
    std::string name;
    std::string expectedPath;
    std::string actualPath;
    std::string diffPath;
    // The images as the check made them, when known: the report shows these, never what the
    // files hold by the time it is written (runs that share a results folder replace them).
    std::shared_ptr<const std::vector<std::uint8_t>> expectedBytes = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> actualBytes = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> diffBytes = nullptr;
    // The command line that takes the actual as the baseline (kova-script accept ...); empty
    // when not known. The same in each kind.
    std::string acceptCommand = {};
    // Where the actual's baseline goes: the HTML report keeps it beside its copy of the actual.
    BaselinePlace place = {};
};

struct SceneGraphAttachment {
    std::string name;
    SceneGraphDifferenceList differences;
    std::string acceptCommand = {};
};

struct CountersAttachment {
    std::string name;
    RendererCounters baseline{};
    RendererCounters actual{};
    std::string acceptCommand = {};
};

// The frame times of a run slower than its baseline, for the report's plot of both.
struct PerformanceAttachment {
    std::string name;
    FrameTimings baseline;
    FrameTimings actual;
    std::string acceptCommand = {};
};

// A kept actual with nothing to show beyond the command that accepts it: a value that differs,
// or any check without a baseline yet.
struct ResultAttachment {
    std::string name;
    std::string acceptCommand;
};

// A check that passed by one of its alternative baselines (NAME.1.png, ...), not the main one.
struct AlternativeAttachment {
    std::string name;
    std::string baselinePath; // the alternative that matched
    std::string acceptCommand = {}; // never set: nothing is kept to accept
};

using Attachment = std::variant<ImageAttachment, SceneGraphAttachment, CountersAttachment, ResultAttachment,
                                PerformanceAttachment, AlternativeAttachment>;

struct TestResult {
    std::string name;
    TestStatus status = TestStatus::Passed;
    std::int64_t durationMs = 0;
    std::string failureMessage;
    // Failed attempts before the one that counts; a passed test with retries is flaky.
    int retries = 0;
    std::vector<Attachment> attachments;
    // Where in its script it failed: the line (0: unknown) and that line with one either side,
    // numbered, the failing one marked with '>' ("  3 | ...\n> 4 | ...\n  5 | ..."; empty when
    // unknown).
    int line = 0;
    std::string codeFrame;

    bool Flaky() const { return status == TestStatus::Passed && retries > 0; }
};

struct ScriptResults {
    std::string path;
    std::int64_t durationMs = 0;
    // Set when the script itself failed (did not load, crashed, timed out) outside any test.
    std::string error;
    std::vector<TestResult> tests;

    bool Failed() const;
};

struct RunResults {
    std::int64_t durationMs = 0;
    std::vector<ScriptResults> scripts;
};

} // namespace Kova::Snapshot
