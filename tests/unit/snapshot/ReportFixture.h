#pragma once
// A run to write an HTML report of: a script that passed (one test flaky), a script with a
// passing test, a failed image, a failed scene graph and failed counters, and a script that
// failed outside its tests. The images and reports are real ones, compared by the library; the
// image and scene-graph failures know the script line they failed at, the counters one does not.

#include "SnapshotTestSupport.h"

#include "snapshot/ImageCompare.h"
#include "snapshot/Png.h"
#include "snapshot/RunResults.h"
#include "snapshot/SceneGraphDifferences.h"

#include <string>

namespace KovaSnapshotTest {

inline Kova::Snapshot::RunResults SampleRun(const ScratchFolder& folder)
{
    using namespace Kova::Snapshot;
    // A bracket drawn in grey; in the actual frame one part turned red.
    Image expected = SmoothDisc(160, 120, 70.3, 58.2, 38.0);
    Image actual = expected;
    for (int y = 40; y < 75; ++y)
        for (int x = 55; x < 85; ++x)
            if (actual.Pixel(x, y)[0] < 100)
                Set(actual, x, y, {200, 40, 40, 255});
    const ImageComparison comparison = CompareImages(expected, actual, {});
    WritePngFile(folder.Path("front-expected.png"), expected);
    WritePngFile(folder.Path("front-actual.png"), actual);
    WritePngFile(folder.Path("front-diff.png"), comparison.diff);

    const std::string fixtures = std::string(KOVA_FIXTURES_DIR) + "/snapshot/";
    const SceneGraphDifferenceList differences = ListSceneGraphDifferences(
        SceneGraphReport::Read(fixtures + "assembly.xml"), SceneGraphReport::Read(fixtures + "assembly-several.xml"));

    // Where the coordinator keeps the images of tests/bracket.js; the attachments below name the
    // files written here.
    const std::string results = "kova-results/tests/bracket.js/";

    RunResults run;
    run.durationMs = 4210;

    ScriptResults& passing = run.scripts.emplace_back();
    passing.path = "tests/camera.js";
    passing.durationMs = 820;
    passing.tests.push_back({"camera looks at the bracket", TestStatus::Passed, 310, "", 0, {}, 0, ""});
    passing.tests.push_back({"zoom to fit", TestStatus::Passed, 505, "", 1, {}, 0, ""});

    ScriptResults& failing = run.scripts.emplace_back();
    failing.path = "tests/bracket.js";
    failing.durationMs = 2950;
    failing.tests.push_back({"bracket loads", TestStatus::Passed, 120, "", 0, {}, 0, ""});
    TestResult image{"front view <unchanged>", TestStatus::Failed, 640,
                     "snapshot.image: " + DescribeImageMismatch(comparison, {}, results + "front-expected.png",
                                                                results + "front-actual.png",
                                                                results + "front-diff.png"),
                     0, {}, 9,
                     // The script's own text, markup and all, as the code frame quotes it.
                     "   8 | test(\"front view <unchanged>\", function () {\n"
                     ">  9 |     snapshot.image(\"front\", {mask: \"</pre><script>alert('frame')</script>\"});\n"
                     "  10 | });"};
    image.attachments.push_back(ImageAttachment{"front", folder.Path("front-expected.png"),
                                                folder.Path("front-actual.png"), folder.Path("front-diff.png")});
    failing.tests.push_back(image);
    TestResult graph{"scene graph", TestStatus::Failed, 210, "snapshot.sceneGraph: " + DescribeSceneGraphDifferences(differences),
                     0, {}, 14,
                     "  13 |     Viewer.SetBodyColor(2, 0, 0, 0);\n"
                     "> 14 |     snapshot.sceneGraph(\"tree\");\n"
                     "  15 | });"};
    graph.attachments.push_back(SceneGraphAttachment{"tree", differences});
    failing.tests.push_back(graph);
    TestResult counts{"counts after the edit", TestStatus::Failed, 95, "", 2, {}, 0, ""}; // where it failed is not known
    CountersAttachment counters{"edit", {3, 18, 36, 24, 0, 0, 0, 0, 1, 6, 12, 8}, {}};
    counters.actual = counters.baseline;
    counters.actual[1] = 20;
    counters.actual[4] = 1;
    counts.failureMessage = "snapshot.counts: " + DescribeCounterDifferences(CompareCounters(counters.baseline, counters.actual));
    counts.attachments.push_back(counters);
    failing.tests.push_back(counts);
    failing.tests.push_back({"skipped on this machine", TestStatus::Skipped, 0, "", 0, {}, 0, ""});

    ScriptResults& broken = run.scripts.emplace_back();
    broken.path = "tests/broken.js";
    broken.durationMs = 40;
    broken.error = "tests/broken.js:3: SyntaxError: Expected token `)'";
    return run;
}

} // namespace KovaSnapshotTest
