// The examples a new user runs first: the tour and the regression test of a scene file.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The macro must expand to a string literal, since it is joined with "/" at compile time. The name
// may hold a subfolder, as in "regression/check.js".
QString Example(const QString& name)
{
    return QStringLiteral(KOVA_EXAMPLES_DIR "/") + name;
}

// The demo scene's counts, by hand: a box (6 faces, 12 edges, 8 vertices), a cylinder of 24
// segments (24 sides and 2 caps, 72 edges, 48 vertices) and a sphere of 16 slices and 8 stacks
// (128 faces, 114 vertices, so 240 edges by Euler): 3 bodies, 160 faces, 324 edges, 170
// vertices. Only the timings and the frame rate vary from run to run.
TEST(Examples, TourRunsEveryCommandAndSavesAnImage)
{
    // The tour saves under relative names, so it runs in the scratch folder, where tour.png is
    // looked for afterwards.
    ScratchDir scratch;
    const KovaRun run = RunKova({Example("tour.js")}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    // Each entry is a regular expression, so literal dots, brackets and parentheses need a double
    // backslash. The entry that ends with the camera line also takes in the one or more timing
    // lines before it, because their number is left open.
    const char* const expected[] = {
        "The demo scene has bodies 1, 2, 3\\.",
        "Renderer report on: true",
        "Renderer report: Cleared!",
        "Renderer Report",
        "NB = 3\tNF = 160\tNE = 324\tNV = 170",
        "DB = 0\tDF = 0\tDE = 0\tDV = 0",
        "UB = 0\tUF = 0\tUE = 0\tUV = 0",
        "The same counters as numbers: 3 160 324 170 0 0 0 0 0 0 0 0",
        "Deliberate mismatch caught: Expected 4 new Bodies, got 3",
        "Render times of one frame \\(ms\\):",
        "(?:[A-Za-z ]+ = +[0-9]+\\.[0-9]{3}\n)+Camera at -?[0-9]+\\.[0-9]{2}, -?[0-9]+\\.[0-9]{2}, -?[0-9]+\\.[0-9]{2}: true",
        "Frames per second: [0-9]+\\.[0-9]",
        "Tree view on: false \\(switched off\\)",
        "Face 1 of body 1 highlighted: true, the viewer shows \\[1, 2, 1\\]",
        "Saved report to tour-scene-graph\\.xml",
        "The saved scene graph equals itself: true",
        "Saved the last frame as tour\\.png\\.",
        "1 passed, 0 failed",
    };
    // The entries are joined in order and anchored at both ends, so a missing or reordered line
    // fails the match, not just a wrong value.
    QString pattern;
    for (const char* line : expected)
        pattern += QString::fromUtf8(line) + "\n";
    EXPECT_TRUE(QRegularExpression("^" + pattern + "$").match(QString::fromStdString(run.out)).hasMatch())
        << run.out;
    QFile png(scratch.Path("tour.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // Compares the eight-byte PNG signature alone: it proves that an image file was written, not
    // what the picture shows.
    EXPECT_EQ(png.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

// A scratch copy of examples/regression with its committed baselines, so that runs write nothing
// into the source tree.
QString CopyRegressionExample(const ScratchDir& scratch)
{
    // The folder has to exist first, as QFile::copy creates none. Failures are reported with
    // EXPECT_TRUE because the ASSERT macros return without a value and so cannot be used in a
    // function that returns a QString.
    EXPECT_TRUE(QDir().mkpath(scratch.Path("check.js.snapshots")));
    // A new baseline of the example must be added to this list, or the check in the copy runs
    // without it.
    for (const char* file : {"bracket.obj", "bracket-long-pin.obj", "check.js", "check.js.snapshots/front.png",
                             "check.js.snapshots/pin-hidden.png", "check.js.snapshots/scene-graph.xml",
                             "check.js.snapshots/bodies.json", "check.js.snapshots/first-frame.counts.json",
                             "check.js.snapshots/pin-hidden.counts.json"})
        EXPECT_TRUE(QFile::copy(Example(QStringLiteral("regression/") + file), scratch.Path(file))) << file;
    return scratch.Path(".");
}

// A file that cannot be opened gives "(missing)", so a failed comparison shows the cause instead
// of an empty string.
std::string ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
}

TEST(Examples, RegressionCheckPassesAgainstTheCommittedBaselines)
{
    ScratchDir scratch;
    const QString folder = CopyRegressionExample(scratch);
    // The scene, the script and the results file are all named relative to the copied folder.
    const KovaRun run = RunKova({"--scene", "bracket.obj", "--junit", "results.xml", "check.js"}, QByteArray(), folder);
    EXPECT_EQ(WithoutDurations(run.out), "ok - check.js \u203a the bracket looks as recorded (ms)\n"
                                         "ok - check.js \u203a the scene graph is as recorded (ms)\n"
                                         "ok - check.js \u203a the bodies are as recorded (ms)\n"
                                         "ok - check.js \u203a the first frame draws every entity as new (ms)\n"
                                         "ok - check.js \u203a hiding the pin shows as deleted, the rest unchanged (ms)\n"
                                         "5 passed, 0 failed\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(QFile::exists(scratch.Path("results.xml")));
    // The failing run in the next test puts its expected, actual and diff images in kova-results;
    // a run that passes must not leave that folder behind.
    EXPECT_FALSE(QFile::exists(scratch.Path("kova-results")));
}

// What the example's README shows: -u records the same baselines as those committed, and the
// longer pin fails the image check alone, with the diff image the README shows.
TEST(Examples, RegressionBaselinesAreRecordedWithUpdateAndCatchTheLongerPin)
{
    ScratchDir scratch;
    const QString folder = CopyRegressionExample(scratch);
    // Without this the copied baselines would still be there, and the comparison below could pass
    // on files that -u never wrote.
    ASSERT_TRUE(QDir(scratch.Path("check.js.snapshots")).removeRecursively());
    const KovaRun record = RunKova({"--scene", "bracket.obj", "-u", "check.js"}, QByteArray(), folder);
    // Each "updated" line follows the test that recorded it. The last test records an image and a
    // count file, so five tests give six snapshots.
    EXPECT_EQ(WithoutDurations(record.out),
              "ok - check.js \u203a the bracket looks as recorded (ms)\n"
              "updated: check.js.snapshots/front.png\n"
              "ok - check.js \u203a the scene graph is as recorded (ms)\n"
              "updated: check.js.snapshots/scene-graph.xml\n"
              "ok - check.js \u203a the bodies are as recorded (ms)\n"
              "updated: check.js.snapshots/bodies.json\n"
              "ok - check.js \u203a the first frame draws every entity as new (ms)\n"
              "updated: check.js.snapshots/first-frame.counts.json\n"
              "ok - check.js \u203a hiding the pin shows as deleted, the rest unchanged (ms)\n"
              "updated: check.js.snapshots/pin-hidden.png\n"
              "updated: check.js.snapshots/pin-hidden.counts.json\n"
              "updated 6 snapshots\n"
              "5 passed, 0 failed\n");
    EXPECT_EQ(record.exitCode, 0) << record.err;
    // The comparison is byte for byte, so the image encoding and the layout of the JSON and XML
    // have to be reproducible, not just their content.
    for (const char* file : {"front.png", "pin-hidden.png", "scene-graph.xml", "bodies.json", "first-frame.counts.json",
                             "pin-hidden.counts.json"})
        EXPECT_EQ(ReadAll(scratch.Path(QStringLiteral("check.js.snapshots/") + file)),
                  ReadAll(Example(QStringLiteral("regression/check.js.snapshots/") + file)))
            << file;
    // Equality alone would also hold if both files had recorded no deletion, so the count itself
    // is checked: hiding the pin deletes one body.
    EXPECT_NE(ReadAll(scratch.Path("check.js.snapshots/pin-hidden.counts.json")).find("\"deletedBodies\": 1"),
              std::string::npos);

    // This run has no -u, so it compares the longer pin with the baselines just recorded from
    // bracket.obj in the same folder.
    const KovaRun changed = RunKova({"--scene", "bracket-long-pin.obj", "check.js"}, QByteArray(), folder);
    EXPECT_EQ(changed.exitCode, 1);
    const std::string failure =
        "check.js:14 \u203a the bracket looks as recorded: snapshot.image front: 3255 pixels differ (0.68% of 480000; "
        "allowed: 0 pixels or 0.00%; threshold 0.1; 1 anti-aliasing pixels not counted); expected: "
        "kova-results/check.js/front-expected.png, actual: kova-results/check.js/front-actual.png, diff: "
        "kova-results/check.js/front-diff.png\n";
    // The first test fails and the other four still run and pass: the longer pin leaves the scene
    // graph, the bodies and the counts as recorded.
    EXPECT_EQ(WithoutDurations(changed.out),
              "not ok - " + failure +
                  "      13 | test(\"the bracket looks as recorded\", function () {\n"
                  "    > 14 |     snapshot.image(\"front\");\n"
                  "      15 | });\n"
                  "ok - check.js \u203a the scene graph is as recorded (ms)\n"
                  "ok - check.js \u203a the bodies are as recorded (ms)\n"
                  "ok - check.js \u203a the first frame draws every entity as new (ms)\n"
                  "ok - check.js \u203a hiding the pin shows as deleted, the rest unchanged (ms)\n"
                  "4 passed, 1 failed\n"
                  "FAILED " + failure);
    // The picture in docs must equal the diff image to the byte, so a change in how diffs are
    // drawn needs that picture renewed as well.
    EXPECT_EQ(ReadAll(scratch.Path("kova-results/check.js/front-diff.png")),
              ReadAll(QStringLiteral(KOVA_EXAMPLES_DIR "/../docs/regression-long-pin-diff.png")));
}

} // namespace
