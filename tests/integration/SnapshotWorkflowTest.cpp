// The snapshot workflow as a user meets it, through the binary: a first run fails and keeps the
// actual, -u records the baselines, later runs compare against them; what a mismatch keeps,
// where it goes, and what the checks refuse.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include "snapshot/Png.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <utility>

namespace {

using Kova::Snapshot::Image;

// Small frames keep the runs quick; the workflow does not depend on the size.
const QStringList Small = {"--size", "320x240"};

// A braced list cannot stand as an operand of +, so this function lets the tests write the extra
// arguments as {"-u", "part.js"}. The options come first, the script names last.
QStringList With(const QStringList& options, const QStringList& more)
{
    return options + more;
}

// An unreadable file gives the text "(missing)" instead of an error. Two missing files therefore
// compare equal, so a test that compares two reads needs some other proof that the files are
// there.
std::string ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
}

Image ReadImage(const QString& path)
{
    return Kova::Snapshot::ReadPngFile(path.toStdString());
}

// Every file below the folder, relative to it, sorted.
using Files = std::vector<std::string>;

// A folder that does not exist gives an empty list, the same as an empty one, and empty subfolders
// do not show. Names with a leading dot are left out, as the filter does not ask for hidden files.
Files FilesBelow(const QString& folder)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the sort is what lets the tests compare with a fixed
    // list. Expected lists must be written in this same order, for instance a.json before
    // a.json.baseline.
    found.sort();
    Files files;
    for (const QString& file : found)
        files.push_back(file.toStdString());
    return files;
}

// One check of each kind, each in its own test.
const QByteArray FourChecks = "test('front', function () { snapshot.image('front'); });\n"
                              "test('tree', function () { snapshot.sceneGraph('tree'); });\n"
                              "test('camera', function () { snapshot.value('camera', Viewer.GetCamera()); });\n"
                              "test('counts', function () {\n"
                              "    Debug.SetRendererReportMode(true);\n"
                              "    Viewer.Display();\n"
                              "    snapshot.counts('frame');\n"
                              "});\n";

// The three runs share one scratch folder and build on each other: the first leaves actuals, the
// second turns the same scene into baselines, the third compares with them. Their order cannot be
// changed.
TEST(SnapshotWorkflow, FirstRunFailsThenUpdateRecordsThenTheNextRunPasses)
{
    ScratchDir scratch;
    scratch.Write("part.js", FourChecks);

    const KovaRun first = RunKova(With(Small, {"part.js"}), QByteArray(), scratch.Path("."));
    EXPECT_EQ(first.exitCode, 1);
    // Each failure text is used twice below, after "not ok - " in the result and after "FAILED "
    // in the closing summary, so it is written down once.
    const std::string frontFailure = "part.js:1 \u203a front: no baseline front.png yet: wrote the actual one to "
                              "kova-results/part.js/front-actual.png; run with --update-snapshots to accept it\n";
    const std::string treeFailure = "part.js:2 \u203a tree: no baseline tree.xml yet: wrote the actual one to "
                             "kova-results/part.js/tree-actual.xml; run with --update-snapshots to accept it\n";
    const std::string cameraFailure = "part.js:3 \u203a camera: no baseline camera.json yet: wrote the actual one to "
                               "kova-results/part.js/camera-actual.json; run with --update-snapshots to accept it\n";
    const std::string countsFailure = "part.js:7 \u203a counts: no baseline frame.counts.json yet: wrote the actual one to "
                               "kova-results/part.js/frame-actual.counts.json; run with --update-snapshots to accept "
                               "it\n";
    EXPECT_EQ(first.out,
              "not ok - " + frontFailure +
              "    > 1 | test('front', function () { snapshot.image('front'); });\n"
              "      2 | test('tree', function () { snapshot.sceneGraph('tree'); });\n"
              "not ok - " + treeFailure +
              "      1 | test('front', function () { snapshot.image('front'); });\n"
              "    > 2 | test('tree', function () { snapshot.sceneGraph('tree'); });\n"
              "      3 | test('camera', function () { snapshot.value('camera', Viewer.GetCamera()); });\n"
              "not ok - " + cameraFailure +
              "      2 | test('tree', function () { snapshot.sceneGraph('tree'); });\n"
              "    > 3 | test('camera', function () { snapshot.value('camera', Viewer.GetCamera()); });\n"
              "      4 | test('counts', function () {\n"
              "not ok - " + countsFailure +
              "      6 |     Viewer.Display();\n"
              "    > 7 |     snapshot.counts('frame');\n"
              "      8 | });\n"
              "0 passed, 4 failed\n"
              "FAILED " + frontFailure + "FAILED " + treeFailure + "FAILED " + cameraFailure + "FAILED " + countsFailure);
    // The actuals are kept in the results folder, never as baselines, each with the record of
    // where its baseline goes.
    EXPECT_FALSE(QFileInfo::exists(scratch.Path("part.js.snapshots")));
    EXPECT_EQ(FilesBelow(scratch.Path("kova-results")),
              (Files{"part.js/camera-actual.json", "part.js/camera-actual.json.baseline",
                     "part.js/frame-actual.counts.json", "part.js/frame-actual.counts.json.baseline",
                     "part.js/front-actual.png", "part.js/front-actual.png.baseline", "part.js/tree-actual.xml",
                     "part.js/tree-actual.xml.baseline"}));
    // Both paths in the record are relative to the folder the run started in, which is the root
    // for a script given as part.js.
    EXPECT_EQ(ReadBytes(scratch.Path("kova-results/part.js/front-actual.png.baseline")),
              "{\"baseline\":\"part.js.snapshots/front.png\",\"script\":\"part.js\"}\n");
    // The actuals have to be read now, because the update run below clears the results folder.
    const std::string frontActual = ReadBytes(scratch.Path("kova-results/part.js/front-actual.png"));
    const std::string treeActual = ReadBytes(scratch.Path("kova-results/part.js/tree-actual.xml"));

    const KovaRun update = RunKova(With(Small, {"-u", "part.js"}), QByteArray(), scratch.Path("."));
    EXPECT_EQ(update.exitCode, 0) << update.err;
    // WithoutDurations takes the measured time out and leaves "(ms)", so that results can be
    // compared as fixed text. Each "updated:" line follows the result of the test that recorded
    // it.
    EXPECT_EQ(WithoutDurations(update.out), "ok - part.js \u203a front (ms)\nupdated: part.js.snapshots/front.png\n"
                                            "ok - part.js \u203a tree (ms)\nupdated: part.js.snapshots/tree.xml\n"
                                            "ok - part.js \u203a camera (ms)\nupdated: part.js.snapshots/camera.json\n"
                                            "ok - part.js \u203a counts (ms)\nupdated: part.js.snapshots/frame.counts.json\n"
                                            "updated 4 snapshots\n4 passed, 0 failed\n");
    // The run that records keeps no results, and the first run's are cleared.
    EXPECT_EQ(FilesBelow(scratch.Path("kova-results")), Files());
    // The same scene at the same size on the same machine: the same bytes.
    EXPECT_EQ(ReadBytes(scratch.Path("part.js.snapshots/front.png")), frontActual);
    // Equal bytes show that -u recorded what the first run had offered as the actual, for the
    // report as for the image.
    EXPECT_EQ(ReadBytes(scratch.Path("part.js.snapshots/tree.xml")), treeActual);
    // The recorded image has the size given by --size in Small, not that of some default window.
    const Image front = ReadImage(scratch.Path("part.js.snapshots/front.png"));
    EXPECT_EQ(front.width, 320);
    EXPECT_EQ(front.height, 240);
    // The first counted frame of the demo scene draws everything as new.
    const std::string counts = ReadBytes(scratch.Path("part.js.snapshots/frame.counts.json"));
    // These numbers belong to the demo scene, with its 3 bodies and 160 faces; a change to that
    // scene changes them here.
    EXPECT_NE(counts.find("\"newBodies\": 3"), std::string::npos) << counts;
    EXPECT_NE(counts.find("\"newFaces\": 160"), std::string::npos) << counts;

    // The same command as the first run. Only the baselines recorded in between make it pass.
    const KovaRun next = RunKova(With(Small, {"part.js"}), QByteArray(), scratch.Path("."));
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(WithoutDurations(next.out), "ok - part.js \u203a front (ms)\nok - part.js \u203a tree (ms)\n"
                                          "ok - part.js \u203a camera (ms)\nok - part.js \u203a counts (ms)\n"
                                          "4 passed, 0 failed\n");
    EXPECT_EQ(next.err, "");
}

// Exact image comparison rests on this: if drawing the same scene twice gave different bytes, a
// baseline could fail without any change.
TEST(SnapshotWorkflow, TwoRunsWriteByteIdenticalImages)
{
    ScratchDir scratch;
    // No baseline exists, so each run fails with exit code 1 and keeps its actual image. The two
    // output folders keep the second run from clearing the first one's image.
    scratch.Write("view.js", "Viewer.SetBodyColor(2, 0.2, 0.4, 0.8);\nsnapshot.image('view');\n");
    for (const char* output : {"one", "two"})
        EXPECT_EQ(RunKova(With(Small, {"--output", output, "view.js"}), QByteArray(), scratch.Path(".")).exitCode, 1);
    const std::string one = ReadBytes(scratch.Path("one/view.js/view-actual.png"));
    // ReadBytes gives the nine characters "(missing)" for an absent file, so this size check keeps
    // two missing images from passing as identical.
    EXPECT_GT(one.size(), 100u);
    EXPECT_EQ(one, ReadBytes(scratch.Path("two/view.js/view-actual.png")));
}

// The diff image marks the recoloured body red and nothing else: the body's area is where the
// frame changes when the body is hidden.
TEST(SnapshotWorkflow, RecolouringABodyFailsWithADiffImageRedOverThatBody)
{
    ScratchDir scratch;
    // The two pictures differ only in body 1, so the pixels that change between them are the ones
    // the body covers. They serve below as a mask that does not depend on the diff code under
    // test.
    scratch.Write("area.js", "Viewer.Display(); Viewer.SaveImage('shown.png');\n"
                             "Viewer.SetBodyVisible(1, false); Viewer.Display(); Viewer.SaveImage('hidden.png');\n");
    const QByteArray check = "test('box is drawn as before', function () {\n"
                             "    if (recolour) Viewer.SetBodyColor(1, 0.1, 0.2, 0.9);\n"
                             "    snapshot.image('front');\n"
                             "});\n";
    scratch.Write("check.js", "var recolour = false;\n" + check);
    // One run records the baseline through check.js and saves the two pictures through area.js, at
    // the same size and from the same default view.
    ASSERT_EQ(RunKova(With(Small, {"-u", "check.js", "area.js"}), QByteArray(), scratch.Path(".")).exitCode, 0);
    scratch.Write("check.js", "var recolour = true; \n" + check);

    const KovaRun run = RunKova(With(Small, {"check.js"}), QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = Lines(run.out);
    // One result line, three excerpt lines, the totals and the summary line. This is an ASSERT
    // because the lines are read by index below.
    ASSERT_EQ(lines.size(), 6) << run.out;
    // Only the start and the end of the line are compared here. The part between them holds the
    // pixel count, which is checked at the end against the count made from the diff image.
    EXPECT_TRUE(lines[0].startsWith("not ok - check.js:4 \u203a box is drawn as before: snapshot.image front: ")) << run.out;
    EXPECT_TRUE(lines[0].endsWith("; expected: kova-results/check.js/front-expected.png, actual: "
                                  "kova-results/check.js/front-actual.png, diff: kova-results/check.js/front-diff.png"))
        << run.out;
    EXPECT_EQ(lines.mid(1, 3), (QStringList{"      3 |     if (recolour) Viewer.SetBodyColor(1, 0.1, 0.2, 0.9);",
                                            "    > 4 |     snapshot.image('front');", "      5 | });"}));
    EXPECT_EQ(lines[4], "0 passed, 1 failed");
    // The summary repeats the result line with "FAILED " in place of "not ok - ".
    EXPECT_EQ(lines[5], "FAILED " + lines[0].mid(QStringLiteral("not ok - ").size())) << run.out;
    // A mismatch never touches the baseline; the expected image is the baseline as it was.
    EXPECT_EQ(ReadBytes(scratch.Path("kova-results/check.js/front-expected.png")),
              ReadBytes(scratch.Path("check.js.snapshots/front.png")));

    const Image shown = ReadImage(scratch.Path("shown.png"));
    const Image hidden = ReadImage(scratch.Path("hidden.png"));
    const Image diff = ReadImage(scratch.Path("kova-results/check.js/front-diff.png"));
    // The loop reads the pictures at the diff image's coordinates, so a different size has to stop
    // the test here.
    ASSERT_EQ(diff.width, shown.width);
    ASSERT_EQ(diff.height, shown.height);
    // Each pixel is sorted by two questions: does the body cover it, and how does the diff image
    // mark it? Red and yellow are both marks, but only red ones are summed in redInArea.
    int area = 0, redInArea = 0, redOutside = 0, unmarkedInArea = 0;
    for (int y = 0; y < diff.height; ++y) {
        for (int x = 0; x < diff.width; ++x) {
            const std::uint8_t* pixel = diff.Pixel(x, y);
            const bool red = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0;
            const bool yellow = pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 0;
            // Three bytes are compared, so a difference in the fourth channel alone would not
            // count as the body.
            const bool body = !std::equal(shown.Pixel(x, y), shown.Pixel(x, y) + 3, hidden.Pixel(x, y));
            area += body ? 1 : 0;
            redInArea += body && red ? 1 : 0;
            redOutside += !body && (red || yellow) ? 1 : 0;
            unmarkedInArea += body && !red && !yellow ? 1 : 0;
        }
    }
    // A body that was not drawn would give an empty area, and the two checks for zero below would
    // then pass without showing anything. The frame has 320 x 240 = 76800 pixels.
    EXPECT_GT(area, 1000);
    EXPECT_EQ(redOutside, 0);
    EXPECT_EQ(unmarkedInArea, 0);
    // Up to about one pixel in a hundred may be yellow instead of red. In whole numbers, an area
    // of 2000 gives 1980, so at least 1981 pixels must be red.
    EXPECT_GT(redInArea, area * 99 / 100);
    // The count in the message must equal the red pixels alone, so yellow ones are not counted as
    // different. The spaces around the number keep 120 from being found inside 1120.
    EXPECT_NE(lines[0].indexOf(QStringLiteral(" %1 pixels differ ").arg(redInArea)), -1) << run.out;
}

// The two tests in the script cover both sides of the mode: a has a baseline that no longer
// matches, b has none yet.
TEST(SnapshotWorkflow, UpdatingMissingOnlyWritesMissingBaselinesAndStillFailsOnMismatches)
{
    ScratchDir scratch;
    scratch.Write("values.js", "test('a', function () { snapshot.value('a', {parts: [1, 2]}); });\n");
    ASSERT_EQ(RunKova({"-u", "values.js"}, QByteArray(), scratch.Path(".")).exitCode, 0);
    // Kept to show below that the run leaves the mismatching baseline as it was, byte for byte.
    const std::string recorded = ReadBytes(scratch.Path("values.js.snapshots/a.json"));
    scratch.Write("values.js", "test('a', function () { snapshot.value('a', {parts: [1, 3]}); });\n"
                               "test('b', function () { snapshot.value('b', 'new'); });\n");

    const KovaRun run = RunKova({"--update-snapshots=missing", "values.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 1);
    // The difference is named by its path in the value: index 1 of parts was 2 in the baseline and
    // is 3 now. The mismatch fails the run although the other test recorded its baseline and
    // passed.
    EXPECT_EQ(WithoutDurations(run.out),
              "not ok - values.js:1 \u203a a: snapshot.value a: the value differs at $.parts[1]: 2 in the baseline, 3 now\n"
              "    > 1 | test('a', function () { snapshot.value('a', {parts: [1, 3]}); });\n"
              "      2 | test('b', function () { snapshot.value('b', 'new'); });\n"
              "ok - values.js \u203a b (ms)\nupdated: values.js.snapshots/b.json\n"
              "updated 1 snapshots\n1 passed, 1 failed\n"
              "FAILED values.js:1 \u203a a: snapshot.value a: the value differs at $.parts[1]: 2 in the baseline, 3 now\n");
    EXPECT_EQ(ReadBytes(scratch.Path("values.js.snapshots/a.json")), recorded);
    // A string is stored as JSON, with its quotes, and a newline ends the file.
    EXPECT_EQ(ReadBytes(scratch.Path("values.js.snapshots/b.json")), "\"new\"\n");
    // Test b leaves nothing here, since its value went straight into the baseline. A value that
    // differs keeps its expected and actual files but, unlike an image, no diff file.
    EXPECT_EQ(FilesBelow(scratch.Path("kova-results")),
              (Files{"values.js/a-actual.json", "values.js/a-actual.json.baseline", "values.js/a-expected.json"}));

    // -u then accepts the change.
    const KovaRun accept = RunKova({"--update-snapshots", "values.js"}, QByteArray(), scratch.Path("."));
    // The value of b already matches its baseline, so even a full update does not list it: the
    // count is 1, for a.
    EXPECT_EQ(WithoutDurations(accept.out), "ok - values.js \u203a a (ms)\nupdated: values.js.snapshots/a.json\n"
                                            "ok - values.js \u203a b (ms)\nupdated 1 snapshots\n2 passed, 0 failed\n");
    EXPECT_EQ(RunKova({"values.js"}, QByteArray(), scratch.Path(".")).exitCode, 0);
}

TEST(SnapshotWorkflow, ResultsGoUnderTheOutputFolderByTheScriptsPath)
{
    ScratchDir scratch;
    ASSERT_TRUE(QDir().mkpath(scratch.Path("tests")));
    // The check stands outside any test(), so the failure is reported under the script's name
    // alone and the line number comes at the end, in brackets.
    scratch.Write("tests/part.js", "snapshot.value('v', 1);\n");
    const KovaRun run = RunKova({"--output", "out/here", "tests/part.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 1);
    const std::string failure = "tests/part.js: no baseline v.json yet: wrote the actual one to "
                                "out/here/tests/part.js/v-actual.json; run with --update-snapshots to accept it "
                                "(tests/part.js:1)\n";
    EXPECT_EQ(run.out, "not ok - " + failure + "    > 1 | snapshot.value('v', 1);\n0 passed, 1 failed\nFAILED " + failure);
    EXPECT_EQ(ReadBytes(scratch.Path("out/here/tests/part.js/v-actual.json")), "1\n");
    // With --output given, the default folder is not made as well.
    EXPECT_FALSE(QFileInfo::exists(scratch.Path("kova-results")));
}

// A script given by its absolute path from elsewhere (as a CTest test runs one, from the build
// folder) keeps its results under its path relative to the root, in the workers too.
TEST(SnapshotWorkflow, ResultsPathsStartFromTheRoot)
{
    // The current folder, build, lies beside the sources, so a results path made from the current
    // folder would have to start with "../" and would leave the results folder.
    ScratchDir scratch;
    ASSERT_TRUE(QDir().mkpath(scratch.Path("src/tests/parts")));
    ASSERT_TRUE(QDir().mkpath(scratch.Path("build")));
    const QString a = scratch.Write("src/tests/parts/a.js", "snapshot.value('v', 1);\n");
    const QString b = scratch.Write("src/tests/b.js", "snapshot.value('v', 2);\n");
    const QString build = scratch.Path("build");
    // `results` holds the actual files relative to kova-results, in the order FilesBelow gives
    // them, because the list built from it is compared as it stands.
    struct Case {
        const char* name;
        QStringList arguments;
        Files results;
    };
    // Without --root the folder is worked out from the scripts: for a.js alone it is
    // src/tests/parts, which leaves "a.js"; for a.js and b.js together it is src/tests, which
    // leaves "parts/a.js" and "b.js". A root of src gives "tests/parts/a.js" for the same script.
    // The last row names src/tests relative to build and must end up with the same paths as the
    // second.
    const Case cases[] = {
        {"one script: its folder", {a}, {"a.js/v-actual.json"}},
        {"two scripts in two workers: their common folder", {"-j", "2", a, b},
         {"b.js/v-actual.json", "parts/a.js/v-actual.json"}},
        {"given", {"--root", scratch.Path("src"), a}, {"tests/parts/a.js/v-actual.json"}},
        {"given relative to the current folder", {"--root=../src/tests", "-j", "2", a, b},
         {"b.js/v-actual.json", "parts/a.js/v-actual.json"}},
    };
    // The rows share one build folder. The exact file list at the end of each row therefore also
    // requires that the run cleared what the row before had left.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const KovaRun run = RunKova(row.arguments, QByteArray(), build);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // Result lines name a script as it was given.
        EXPECT_NE(run.out.find("not ok - " + a.toStdString() + ": no baseline v.json yet"), std::string::npos)
            << run.out;
        // Each actual with the record of its baseline, relative to the root as the actual is.
        Files kept;
        // Putting each record right after its actual keeps `kept` in sorted order.
        for (const std::string& result : row.results) {
            kept.push_back(result);
            kept.push_back(result + ".baseline");
            // Cutting the file name off leaves the script's path from the root:
            // "parts/a.js/v-actual.json" gives "parts/a.js", which the record holds as the script
            // and, with .snapshots/v.json added, as the baseline.
            const std::string script = result.substr(0, result.size() - std::string("/v-actual.json").size());
            EXPECT_EQ(ReadBytes(scratch.Path(QString::fromStdString("build/kova-results/" + result + ".baseline"))),
                      "{\"baseline\":\"" + script + ".snapshots/v.json\",\"script\":\"" + script + "\"}\n");
        }
        EXPECT_EQ(FilesBelow(scratch.Path("build/kova-results")), kept);
    }

    // A script outside the root has no place for its results: nothing runs.
    const QString other = scratch.Write("src/other.js", "snapshot.value('v', 3);\n");
    // The script a is inside src/tests and could run, but one script outside is enough to refuse
    // the whole command. Exit code 2 with no output tells this apart from a failed check, which
    // gives 1.
    const KovaRun outside = RunKova({"--root", "../src/tests", a, other}, QByteArray(), build);
    EXPECT_EQ(outside.exitCode, 2);
    EXPECT_EQ(outside.out, "");
    EXPECT_EQ(outside.err, "kova-script: script '" + other.toStdString() +
                               "' is not inside the root folder '../src/tests' (--root), under which its results "
                               "are named (see kova-script --help)\n");
    EXPECT_NE(RunKova({"--help"}).out.find("--root DIR"), std::string::npos);
}

// Baselines are named after the script file, so code from the command line or from standard input
// has no place for them.
TEST(SnapshotWorkflow, CodeWithoutAScriptFileIsRefused)
{
    ScratchDir scratch;
    // The name -e takes the place of the script's name in the result, in the summary and in the
    // error stream.
    const KovaRun code = RunKova({"-e", "snapshot.value('v', 1)"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(code.exitCode, 1);
    EXPECT_EQ(code.out, "not ok - -e: snapshot: needs a script file for its baselines (-e:1)\n"
                        "    > 1 | snapshot.value('v', 1)\n"
                        "0 passed, 1 failed\n"
                        "FAILED -e: snapshot: needs a script file for its baselines (-e:1)\n");
    EXPECT_EQ(code.err, "-e:1: snapshot: needs a script file for its baselines\n");

    // The second line must run although the first one failed: each gives its own error with its
    // own line number, and the exit code is still 1 at the end.
    const KovaRun interactive =
        RunKova({"-i"}, "snapshot.image('front')\nsnapshot.counts('c')\n", scratch.Path("."));
    EXPECT_EQ(interactive.err, "<stdin>:1: snapshot: needs a script file for its baselines\n"
                               "<stdin>:2: snapshot: needs a script file for its baselines\n");
    EXPECT_EQ(interactive.exitCode, 1);
    // Neither run may leave a results folder or a baseline behind.
    EXPECT_EQ(FilesBelow(scratch.Path(".")), Files());
}

// Argument errors name the check and the argument, and write nothing.
TEST(SnapshotWorkflow, BadArgumentsAreErrorsThatWriteNothing)
{
    // Each pair is a piece of script and the message it must give. The rows cover bad names, wrong
    // types and counts of arguments, options that are unknown or out of range, values JSON cannot
    // hold, and a counts check with the report mode off. The misspelt 'treshold' is meant: its
    // message has to list the options that do exist.
    const std::pair<const char*, const char*> cases[] = {
        {"snapshot.image('a/b')",
         "snapshot.image: snapshot name 'a/b': use letters, digits, '-', '_' and '.' (a file name without extension)"},
        {"snapshot.value('..', 1)",
         "snapshot.value: snapshot name '..': use letters, digits, '-', '_' and '.' (a file name without extension)"},
        {"snapshot.sceneGraph('')",
         "snapshot.sceneGraph: snapshot name '': use letters, digits, '-', '_' and '.' (a file name without extension)"},
        {"snapshot.counts('two words')", "snapshot.counts: snapshot name 'two words': use letters, digits, '-', '_' and "
                                         "'.' (a file name without extension)"},
        {"snapshot.image(3)", "snapshot.image: argument 'name' expects a string, got the number 3"},
        {"snapshot.value('v')", "snapshot.value: takes 2 arguments, got 1"},
        {"snapshot.image('f', {treshold: 0.2})",
         "snapshot.image: unknown option 'treshold' (options: threshold, includeAA, maxDiffPixels, maxDiffPixelRatio, "
         "mask)"},
        {"snapshot.image('f', {threshold: 2})", "snapshot.image: threshold must lie between 0 and 1, not 2"},
        {"snapshot.image('f', {mask: [[0, 0, 10]]})",
         "snapshot.image: mask[0] expects [x, y, width, height], got an array"},
        {"snapshot.image('f', {maxDiffPixels: -1})",
         "snapshot.image: option 'maxDiffPixels' expects a whole number from 0, got the number -1"},
        {"snapshot.sceneGraph('t', {ignore: 'lights'})",
         "snapshot.sceneGraph: option 'ignore' expects an array of Name values and @attributes, got a string"},
        {"snapshot.value('v', {f: function () {}})", "snapshot.value: the value at $.f is a function, which JSON cannot hold"},
        {"snapshot.value('v', [1, NaN])", "snapshot.value: the value at $[1] is NaN, which JSON cannot hold"},
        {"Debug.SetRendererReportMode(false); snapshot.counts('c')", "snapshot.counts: the renderer report mode is off"},
    };
    // A new folder for each case, so that the file list at the end can only show what this case
    // wrote.
    for (const auto& [code, message] : cases) {
        ScratchDir scratch;
        const std::string line = std::string("test('bad', function () { ") + code + "; });";
        scratch.Write("bad.js", QByteArray::fromStdString(line + "\n"));
        // With -u a valid check would record a baseline, so this also shows that the arguments are
        // checked before anything is written.
        const KovaRun run = RunKova({"-u", "bad.js"}, QByteArray(), scratch.Path("."));
        const std::string failure = std::string("bad.js:1 \u203a bad: ") + message + "\n";
        EXPECT_EQ(run.out, "not ok - " + failure + "    > 1 | " + line + "\n0 passed, 1 failed\nFAILED " + failure)
            << code;
        EXPECT_EQ(run.exitCode, 1) << code;
        EXPECT_EQ(FilesBelow(scratch.Path(".")), Files{"bad.js"}) << code;
    }
}

TEST(SnapshotWorkflow, OptionsAreCheckedAndListedInTheHelp)
{
    // A wrong mode is refused as a usage error, with exit code 2, before the code given by -e
    // counts for anything.
    const KovaRun bogus = RunKova({"--update-snapshots=sometimes", "-e", "1"});
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_EQ(bogus.err, "kova-script: --update-snapshots takes all, missing or none, not 'sometimes' "
                         "(see kova-script --help)\n");
    // The option comes last, so there is no argument left to be its value.
    for (const char* option : {"--output", "--html"}) {
        const KovaRun bare = RunKova({"-e", "1", option});
        EXPECT_EQ(bare.exitCode, 2) << option;
        EXPECT_EQ(bare.err, std::string("kova-script: option ") + option + " needs a value (see kova-script --help)\n");
    }
    const KovaRun help = RunKova({"--help"});
    for (const char* option : {"-u, --update-snapshots[=all|missing|none]", "--output DIR", "--html DIR"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Workers change nothing of what a run writes, nor of what it prints of each script, and running
// every script in the one process changes nothing at all.
TEST(SnapshotWorkflow, TwoJobsAndOneProcessGiveTheSameOutputAndFiles)
{
    // The scripts differ in shape: the first has one test with two checks, the second two tests,
    // the third a check outside any test. The name 'front' is used in two scripts, which is
    // allowed because each has its own snapshots folder.
    const QByteArray scripts[] = {
        "test('one', function () { snapshot.value('one', 1); snapshot.image('front'); });\n",
        "test('two', function () { Viewer.SetBodyVisible(2, false); snapshot.image('front'); });\n"
        "test('two more', function () { snapshot.value('more', [2]); });\n",
        "snapshot.sceneGraph('tree', {ignore: ['view_objects']});\n",
    };
    // The first way, one job, is the reference; the other two are compared with it.
    const QStringList ways[] = {{"-j", "1"}, {"-j", "2"}, {"--in-process"}};
    // The first index is the way, the second the run: 0 for the check without baselines, 1 for the
    // update after it.
    std::string outputs[3][2];
    Files files[3];
    for (int way = 0; way < 3; ++way) {
        ScratchDir scratch;
        QStringList names;
        for (int index = 0; index < 3; ++index) {
            names << QStringLiteral("s%1.js").arg(index + 1);
            scratch.Write(names.last(), scripts[index]);
        }
        const QStringList options = With(Small, ways[way]);
        const KovaRun check = RunKova(options + names, QByteArray(), scratch.Path("."));
        // The update has to come second: the check needs a folder without baselines to fail, and
        // the files are listed after both runs.
        const KovaRun update = RunKova(options + QStringList{"-u"} + names, QByteArray(), scratch.Path("."));
        outputs[way][0] = WithoutDurations(check.out);
        outputs[way][1] = WithoutDurations(update.out);
        EXPECT_EQ(check.exitCode, 1) << way;
        EXPECT_EQ(update.exitCode, 0) << update.err;
        // The names are relative to each way's own scratch folder, so the three lists can be
        // compared.
        files[way] = FilesBelow(scratch.Path("."));
    }
    // With workers each script's lines come when it ends: the same lines for each script, with
    // every "updated:" line under its own script's result.
    const auto scriptOf = [](const QString& line) {
        // Takes "s2" from a line that names s2.js or s2.js.snapshots. A line that names no script,
        // such as the totals, gives an empty string.
        static const QRegularExpression name("\\b(s[0-9])\\.js\\b");
        return name.match(line).captured(1);
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "check" : "update");
        // In one process the scripts run one after another as with a single job, so the text must
        // be the same as a whole, order included.
        EXPECT_EQ(outputs[0][run], outputs[2][run]) << "--in-process";
        // With two jobs the order of the scripts depends on which ends first, so the output is
        // split by script and each part compared, along with the closing lines.
        const OutputByScript inOrder = SplitByScript(outputs[0][run], scriptOf);
        const OutputByScript asTheyEnd = SplitByScript(outputs[1][run], scriptOf);
        EXPECT_EQ(asTheyEnd.scripts, inOrder.scripts) << outputs[1][run];
        EXPECT_EQ(asTheyEnd.closing, inOrder.closing) << outputs[1][run];
        QString previous;  // the script of the line before, an indented line being its result's
        for (const QString& line : Lines(outputs[1][run])) {
            // The lines of an excerpt are indented and may name no script, so they take the script
            // of the line above.
            const QString script = line.startsWith("    ") ? previous : scriptOf(line);
            const auto own = asTheyEnd.scripts.find(script.toStdString());
            // A script without tests has no result line for its "updated:" lines to go under.
            if (line.startsWith("updated: ") && own != asTheyEnd.scripts.end() &&
                Lines(own->second).size() > 1) {
                // s3.js has no test: in the update run its only line is "updated:
                // s3.js.snapshots/tree.xml", which has no result to follow and is passed over by
                // the size check. For s1 and s2 the line above must belong to the same script, or
                // the workers' output was mixed.
                EXPECT_EQ(previous.toStdString(), script.toStdString())
                    << line.toStdString() << " is not under a line of its script:\n" << outputs[1][run];
            }
            previous = script;
        }
    }
    // Compares the names of the files, not their content.
    for (int way = 1; way < 3; ++way)
        EXPECT_EQ(files[0], files[way]) << ways[way].join(' ').toStdString();
    // Five snapshots but four passed: s1 records two in one test, s2 one in each of two tests, and
    // s3 one outside any test, which adds no test to the total.
    EXPECT_EQ(outputs[0][1], "ok - s1.js \u203a one (ms)\n"
                             "updated: s1.js.snapshots/one.json\nupdated: s1.js.snapshots/front.png\n"
                             "ok - s2.js \u203a two (ms)\nupdated: s2.js.snapshots/front.png\n"
                             "ok - s2.js \u203a two more (ms)\nupdated: s2.js.snapshots/more.json\n"
                             "updated: s3.js.snapshots/tree.xml\n"
                             "updated 5 snapshots\n4 passed, 0 failed\n");
}

// The scene graph's verdict is the comparison command's; `ignore` leaves subtrees out of both.
TEST(SnapshotWorkflow, SceneGraphListsEveryDifferenceAndIgnoresSubtrees)
{
    ScratchDir scratch;
    const QByteArray check = "test('tree', function () {\n"
                             "    if (changed) { Viewer.SetBodyColor(1, 0, 0, 1); Viewer.SetBodyColor(3, 0, 1, 0); }\n"
                             "    snapshot.sceneGraph('tree', {ignore: ignore});\n"
                             "});\n";
    scratch.Write("tree.js", "var changed = false, ignore = [];\n" + check);
    ASSERT_EQ(RunKova({"-u", "tree.js"}, QByteArray(), scratch.Path(".")).exitCode, 0);

    scratch.Write("tree.js", "var changed = true, ignore = [];\n" + check);
    const KovaRun both = RunKova({"tree.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(both.exitCode, 1);
    const std::string frame = "      3 |     if (changed) { Viewer.SetBodyColor(1, 0, 0, 1); "
                              "Viewer.SetBodyColor(3, 0, 1, 0); }\n"
                              "    > 4 |     snapshot.sceneGraph('tree', {ignore: ignore});\n"
                              "      5 | });\n";
    // Bodies 1 and 3 were recoloured, and each difference gets a line of its own under the result,
    // before the excerpt. The summary line repeats only the first line of the message and so ends
    // with "places:".
    EXPECT_EQ(both.out, "not ok - tree.js:4 \u203a tree: snapshot.sceneGraph tree: the scene graph differs from the baseline "
                        "in 2 places:\n"
                        "      <scene>#1 / box#3: Color: \"0.85 0.25 0.2\" in the baseline, \"0 0 1\" in the actual "
                        "report\n"
                        "      <scene>#1 / sphere#37: Color: \"0.25 0.4 0.85\" in the baseline, \"0 1 0\" in the actual "
                        "report\n" +
                            frame +
                            "0 passed, 1 failed\n"
                            "FAILED tree.js:4 \u203a tree: snapshot.sceneGraph tree: the scene graph differs from the "
                            "baseline in 2 places:\n");
    // A report that differs keeps its expected and actual files; the differences themselves are in
    // the message, not in a file.
    EXPECT_EQ(FilesBelow(scratch.Path("kova-results")),
              (Files{"tree.js/tree-actual.xml", "tree.js/tree-actual.xml.baseline", "tree.js/tree-expected.xml"}));

    // The baseline was recorded with nothing ignored and still holds the box. It must be left out
    // of that side too, or the box would be reported as missing.
    scratch.Write("tree.js", "var changed = true, ignore = ['box'];\n" + check);
    const KovaRun one = RunKova({"tree.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(one.out, "not ok - tree.js:4 \u203a tree: snapshot.sceneGraph tree: the scene graph differs from the baseline "
                       "in 1 place:\n"
                       "      <scene>#1 / sphere#37: Color: \"0.25 0.4 0.85\" in the baseline, \"0 1 0\" in the actual "
                       "report\n" +
                           frame +
                           "0 passed, 1 failed\n"
                           "FAILED tree.js:4 \u203a tree: snapshot.sceneGraph tree: the scene graph differs from the baseline "
                           "in 1 place:\n");

    // With both recoloured bodies ignored no difference is left, so the test passes without a new
    // baseline.
    scratch.Write("tree.js", "var changed = true, ignore = ['box', 'sphere'];\n" + check);
    const KovaRun none = RunKova({"tree.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(WithoutDurations(none.out), "ok - tree.js \u203a tree (ms)\n1 passed, 0 failed\n");
    EXPECT_EQ(none.exitCode, 0);
}

// A folder the run could not write is refused before any script runs, naming it; one that fails
// only at the end (here: made read-only meanwhile) fails the run and leaves the other files whole.
TEST(SnapshotWorkflow, FilesThatCannotBeWrittenFailTheRun)
{
    ScratchDir scratch;
    // A plain file where a folder is needed stops the write for root too, so this part runs for
    // any user.
    scratch.Write("blocker", "a file where a folder should go\n");
    scratch.Write("part.js", "test('v', function () { snapshot.value('v', 1); });\n");
    // Exit code 2 and an empty output show that the folder was checked before part.js ran.
    const KovaRun results = RunKova({"--output", "blocker/out", "part.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(results.exitCode, 2);
    EXPECT_EQ(results.out, "");
    EXPECT_EQ(results.err,
              "kova-script: cannot write the results of mismatches (--output) in 'blocker/out': 'blocker' is not a folder\n");

    // The two cases fail at different places: in the first the file stands where a parent folder
    // is needed, in the second at the report folder itself.
    for (const char* folder : {"blocker/report", "blocker"}) {
        SCOPED_TRACE(folder);
        // The JUnit path is good, so the refusal can still be written there for a reader who sees
        // only that file.
        const KovaRun report =
            RunKova({"--html", folder, "--junit", "junit.xml", "-u", "part.js"}, QByteArray(), scratch.Path("."));
        EXPECT_EQ(report.exitCode, 2);
        EXPECT_EQ(report.out, "");
        EXPECT_NE(report.err.find("kova-script: cannot write the HTML report in '"), std::string::npos) << report.err;
        // The JUnit file says why no script ran.
        EXPECT_EQ(ReadJUnitFile(scratch.Path("junit.xml")).errors, 1);
    }

    // /proc takes no new folder, though it looks writable to root.
    if (geteuid() == 0) {
        // The check made before the start lets this folder through, so the scripts run and the
        // failure comes only when the report is written.
        const KovaRun late = RunKova({"--html", "/proc/kova-report", "--junit", "junit.xml", "-u", "part.js"},
                                     QByteArray(), scratch.Path("."));
        EXPECT_EQ(late.exitCode, 1);
        // The baseline is recorded only now, which also shows that the refused runs above never
        // got as far as the check. The totals stay at 1 passed; it is the exit code that tells of
        // the failed report.
        EXPECT_EQ(WithoutDurations(late.out),
                  "ok - part.js \u203a v (ms)\nupdated: part.js.snapshots/v.json\nupdated 1 snapshots\n1 passed, 0 failed\n");
        EXPECT_NE(late.err.find("kova-script: cannot write the HTML report '/proc/kova-report'"), std::string::npos)
            << late.err;
        // The error belongs to the report and not to a test, so the JUnit file counts the one test
        // and no error.
        const JUnitFile junit = ReadJUnitFile(scratch.Path("junit.xml"));
        EXPECT_EQ(junit.tests, 1);
        EXPECT_EQ(junit.errors, 0);
    }
}

// A retried script's earlier attempt leaves no file and no "updated:" line: only the attempt
// that counts does.
TEST(SnapshotWorkflow, WithRetriesOnlyTheLastAttemptCounts)
{
    ScratchDir scratch;
    // The file tells the second attempt that there was a first one; a script variable would not
    // do, since the script starts afresh.
    const QString marker = scratch.Path("marker.xml");
    // On the first attempt the marker does not exist, so comparing it throws: the script records
    // 'first', writes the marker and fails. On the retry the marker equals itself, nothing is
    // thrown, and 'second' is recorded. The path goes into a quoted script string as it is, so it
    // must hold no quote or backslash.
    scratch.Write("flaky.js", "var marker = '" + marker.toUtf8() + "';\n"
                              "test('second try', function () {\n"
                              "    var first = false;\n"
                              "    try { Debug.CompareSceneGraphReport(marker, marker); } catch (error) { first = true; }\n"
                              "    snapshot.value(first ? 'first' : 'second', first ? 1 : 2);\n"
                              "    if (first) { Debug.GetSceneGraphReport(marker); throw new Error('not yet'); }\n"
                              "});\n");
    const KovaRun run = RunKova({"--retries", "1", "-u", "flaky.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The test counts as passed, with the retry noted in its line, in the "flaky:" count and in
    // the summary. The count of snapshots is 1, not 2.
    EXPECT_EQ(WithoutDurations(run.out), "ok - flaky.js \u203a second try (ms, passed on retry 1)\n"
                                         "updated: flaky.js.snapshots/second.json\n"
                                         "flaky: 1\nupdated 1 snapshots\n1 passed, 0 failed\n"
                                         "FLAKY  flaky.js \u203a second try (passed on retry 1)\n");
    // There is no first.json, though the first attempt did call snapshot.value. The marker stays
    // because the script wrote it itself, outside the snapshot checks.
    EXPECT_EQ(FilesBelow(scratch.Path(".")), (Files{"flaky.js", "flaky.js.snapshots/second.json", "marker.xml"}));
}

} // namespace

namespace {

// Each change to the scene that a user can see fails the whole-report snapshot with the change
// named, and passes the command's comparison, which reads only names, ids, Type and Color.
TEST(SnapshotWorkflow, SceneGraphComparesTheWholeReportUnlessAskedForTheCommands)
{
    ScratchDir scratch;
    // c_str() belongs to a temporary string, but QByteArray copies the characters, so the text
    // stays valid after this line.
    const QByteArray cubeAndTetrahedron = ReadBytes(Fixture("cube_and_tetrahedron.obj")).c_str();
    scratch.Write("scene.obj", cubeAndTetrahedron);
    // replace() changes the array it is called on, hence the new QByteArray around the constant
    // text. If the fixture no longer held the searched text, nothing would be replaced and the row
    // that uses this file would fail for lack of a difference.
    scratch.Write("renamed.obj", QByteArray(cubeAndTetrahedron).replace("o cube\n", "o cube_v2\n"));
    // The tetrahedron one unit along -x: the report holds no vertex, but the camera fitted to
    // the scene's bounds moves with them.
    scratch.Write("moved.obj", QByteArray(cubeAndTetrahedron)
                                   .replace("v 3 0 0\nv 4 0 0\nv 3 1 0\nv 3 0 1\n", "v 2 0 0\nv 3 0 0\nv 2 1 0\nv 2 0 1\n"));
    // Both tests make the same change and differ only in how they compare. Their names differ as
    // well, because one script may not use a snapshot name twice.
    const QByteArray checks = "test('report', function () { change(); snapshot.sceneGraph('tree'); });\n"
                              "test('command', function () { change(); snapshot.sceneGraph('tree-command', {as: 'command'}); });\n";
    // For the baselines change() does nothing; each row below puts its own version in its place.
    scratch.Write("tree.js", "function change() {}\n" + checks);
    const KovaRun record = RunKova(With(Small, {"--scene", "scene.obj", "-u", "tree.js"}), QByteArray(), scratch.Path("."));
    ASSERT_EQ(record.exitCode, 0) << record.out << record.err;

    // A row is a scene file, a change made by script, or both, and the texts that must all appear
    // in the output. The moved camera's position is given only for the actual report, as its old
    // value comes from fitting the view. In the last row the scene's greatest x falls from 4 to 3,
    // so the middle the camera looks at goes from 2 to 1.5.
    const struct {
        const char* name;
        const char* scene;
        const char* change;
        std::vector<std::string> differences;
    } rows[] = {
        {"a hidden body", "scene.obj", "Viewer.SetBodyVisible(2, false);",
         {"<scene>#1 / tetrahedron#10: Visible: \"true\" in the baseline, \"false\" in the actual report"}},
        {"a moved camera", "scene.obj", "Viewer.SetCamera(1, 2, 3, 0, 0, 0, 0, 1, 0);",
         {"\"1 2 3\" in the actual report", "<scene>#1 / camera#2: Target: \"2 0.5 0.5\" in the baseline, \"0 0 0\" in "
                                            "the actual report"}},
        {"a renamed body", "renamed.obj", "",
         {"<scene>#1 / cube#3: Name: \"cube\" in the baseline, \"cube_v2\" in the actual report"}},
        {"moved vertices", "moved.obj", "",
         {"<scene>#1 / camera#2: Target: \"2 0.5 0.5\" in the baseline, \"1.5 0.5 0.5\" in the actual report"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scratch.Write("tree.js", QByteArray("function change() { ") + row.change + " }\n" + checks);
        const KovaRun run = RunKova(With(Small, {"--scene", row.scene, "tree.js"}), QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.out.find("not ok - tree.js:2 \u203a report: snapshot.sceneGraph tree: the scene graph differs "
                               "from the baseline in "),
                  std::string::npos)
            << run.out;
        for (const std::string& difference : row.differences)
            EXPECT_NE(run.out.find(difference), std::string::npos) << difference << "\n" << run.out;
        // The second test sees the same change and must still pass, which is the difference
        // between the two comparisons.
        EXPECT_NE(WithoutDurations(run.out).find("ok - tree.js \u203a command (ms)\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("1 passed, 1 failed\n"), std::string::npos) << run.out;
    }

    // What is ignored is left out of both reports: an element by its Name, an attribute by @.
    scratch.Write("tree.js", "test('t', function () {\n"
                             "    Viewer.SetBodyVisible(2, false);\n"
                             "    Viewer.SetCamera(1, 2, 3, 0, 0, 0, 0, 1, 0);\n"
                             "    snapshot.sceneGraph('tree', {ignore: ['camera', '@Visible']});\n"
                             "});\n");
    // Two things changed, the camera and the visibility of body 2, and the two entries cover one
    // each. Without either of them the test would fail.
    const KovaRun ignored = RunKova(With(Small, {"--scene", "scene.obj", "tree.js"}), QByteArray(), scratch.Path("."));
    EXPECT_EQ(WithoutDurations(ignored.out), "ok - tree.js \u203a t (ms)\n1 passed, 0 failed\n");
    // An element name, in any case, names an element too: the report's <camera>; what is not
    // ignored still counts.
    for (const char* change : {"", "Viewer.SetBodyVisible(2, false);"}) {
        // The first round moves only the camera, which the ignored element covers. The second also
        // hides body 2, which nothing here ignores, so it has to fail.
        scratch.Write("tree.js", QByteArray("test('t', function () {\n"
                                            "    Viewer.SetCamera(1, 2, 3, 0, 0, 0, 0, 1, 0);\n    ") +
                                     change + "\n    snapshot.sceneGraph('tree', {ignore: ['Camera', '@Position']});\n});\n");
        const KovaRun byElement =
            RunKova(With(Small, {"--scene", "scene.obj", "tree.js"}), QByteArray(), scratch.Path("."));
        // An empty string stands for the round without a further change, the one that must pass.
        if (*change == '\0')
            EXPECT_EQ(WithoutDurations(byElement.out), "ok - tree.js \u203a t (ms)\n1 passed, 0 failed\n");
        else
            EXPECT_NE(byElement.out.find("<scene>#1 / tetrahedron#10: Visible: \"true\" in the baseline, \"false\" in "
                                         "the actual report"),
                      std::string::npos)
                << byElement.out;
    }

    // A tolerance makes sense only where numbers are compared, so it is refused together with the
    // command's comparison. '@ElementID' is refused because elements without their id could not be
    // paired.
    const struct {
        const char* call;
        const char* error;
    } refused[] = {
        {"snapshot.sceneGraph('tree', {as: 'commands'})",
         "snapshot.sceneGraph: option 'as' expects \"report\" or \"command\", got a string"},
        {"snapshot.sceneGraph('tree', {as: 'command', tolerance: 0.1})",
         "snapshot.sceneGraph: option 'tolerance' is for the whole report: {as: \"command\"} compares no numbers"},
        {"snapshot.sceneGraph('tree', {tolerance: -1})",
         "snapshot.sceneGraph: tolerance -1: use a finite number from 0 (relative, 1e-6 by default)"},
        {"snapshot.sceneGraph('tree', {ignore: ['@']})",
         "snapshot.sceneGraph: ignore: '@' names nothing: use a Name value or an element name, or @ and an "
         "attribute"},
        {"snapshot.sceneGraph('tree', {ignore: ['@ElementID']})",
         "snapshot.sceneGraph: ignore: '@ElementID' cannot be left out: the comparison pairs elements by it"},
    };
    // The baseline 'tree' exists from the first run, so these failures come from the options and
    // not from a missing baseline.
    for (const auto& row : refused) {
        scratch.Write("tree.js", QByteArray(row.call) + ";\n");
        const KovaRun run = RunKova(With(Small, {"--scene", "scene.obj", "tree.js"}), QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 1) << row.call;
        EXPECT_NE(run.out.find(row.error), std::string::npos) << row.call << "\n" << run.out;
    }
}

} // namespace

namespace {

// NAME.1.EXT, NAME.2.EXT, ... are baselines as good as NAME.EXT for every kind: a match with one
// passes and names it, a mismatch with all names them, and -u writes only the main file.
TEST(SnapshotWorkflow, AlternativeBaselinesPassAndAreNamedButNeverWritten)
{
    ScratchDir scratch;
    // States 1, 2 and 3 all hide body 2, so they give the same image, counts and report; only the
    // value differs from state to state. The later steps use this: state 2 still matches the
    // alternatives made from state 1, except for the value.
    const QByteArray checks = "function change() { if (state > 0) Viewer.SetBodyVisible(2, false); }\n"
                              "test('image', function () { change(); snapshot.image('front'); });\n"
                              "test('counts', function () {\n"
                              "    change(); Debug.SetRendererReportMode(true); Viewer.Display();\n"
                              "    snapshot.counts('frame');\n"
                              "});\n"
                              "test('tree', function () { change(); snapshot.sceneGraph('tree'); });\n"
                              "test('value', function () { snapshot.value('v', state); });\n";
    // Writes the script anew with the given state on its first line and runs it. The snapshots
    // folder is left alone, so each call works on what the calls before it recorded.
    const auto run = [&](int state, const QStringList& options) {
        scratch.Write("part.js", "var state = " + QByteArray::number(state) + ";\n" + checks);
        return RunKova(With(Small, options + QStringList{"part.js"}), QByteArray(), scratch.Path("."));
    };
    ASSERT_EQ(run(0, {"-u"}).exitCode, 0);
    // State 1 differs from state 0 in all four checks, and the actual files this leaves are the
    // source of the alternatives below.
    const KovaRun changed = run(1, {});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_NE(changed.out.find("0 passed, 4 failed\n"), std::string::npos) << changed.out;

    // The results of state 1 become alternatives of each baseline, beside a second one that
    // does not match.
    const struct {
        // The number goes right after the snapshot's name, before the whole ending:
        // frame.2.counts.json, not frame.counts.2.json.
        const char* result;
        const char* alternative;
    } kept[] = {{"front-actual.png", "front.2.png"},
                {"frame-actual.counts.json", "frame.2.counts.json"},
                {"tree-actual.xml", "tree.2.xml"}};
    // The copies have to be made before the next run, which clears the results. QFile::copy does
    // not write over an existing file but returns false, and the ASSERT would show it.
    for (const auto& file : kept)
        ASSERT_TRUE(QFile::copy(scratch.Path(QStringLiteral("kova-results/part.js/") + file.result),
                                scratch.Path(QStringLiteral("part.js.snapshots/") + file.alternative)))
            << file.result;
    // The value of state 1 is simply 1, so its file is written directly.
    scratch.Write("part.js.snapshots/v.2.json", "1\n");
    for (const char* first : {"front.png", "frame.counts.json", "tree.xml", "v.json"}) {
        const QString name = first;
        // Splits at the first dot: "frame.counts.json" becomes "frame" and "counts.json", joined
        // again as "frame.1.counts.json".
        const QString alternative = name.section('.', 0, 0) + ".1." + name.section('.', 1);
        ASSERT_TRUE(QFile::copy(scratch.Path("part.js.snapshots/" + name), scratch.Path("part.js.snapshots/" + alternative)));
    }
    // Each alternative 1 is the state-0 baseline again; state 1 matches only alternative 2.
    const KovaRun byAlternative = run(1, {"--html", "report", "--reporter", "list", "--reporter", "json=run.json"});
    // The main baseline and alternative 1 both fail for state 1, so a pass proves that the search
    // goes on to the second alternative.
    EXPECT_EQ(byAlternative.exitCode, 0) << byAlternative.out;
    EXPECT_EQ(WithoutDurations(byAlternative.out),
              "ok - part.js \u203a image (ms)\nmatched alternative: part.js.snapshots/front.2.png\n"
              "ok - part.js \u203a counts (ms)\nmatched alternative: part.js.snapshots/frame.2.counts.json\n"
              "ok - part.js \u203a tree (ms)\nmatched alternative: part.js.snapshots/tree.2.xml\n"
              "ok - part.js \u203a value (ms)\nmatched alternative: part.js.snapshots/v.2.json\n"
              "4 passed, 0 failed\n");
    // A pass by an alternative is a full pass: no expected, actual or diff file is kept.
    EXPECT_FALSE(QFileInfo::exists(scratch.Path("kova-results/part.js")));
    // The HTML report and the json reporter name the alternative each test passed by.
    const std::string page = ReadBytes(scratch.Path("report/index.html"));
    // A missing key gives an undefined value and in the end an empty array, which the size check
    // below turns into a clear failure.
    const QJsonArray tests =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadBytes(scratch.Path("run.json"))))["scripts"][0]["tests"]
            .toArray();
    ASSERT_EQ(tests.size(), 4) << ReadBytes(scratch.Path("run.json"));
    // In the order of the tests in the script, since the loop uses the same index for both. The
    // names are those of the snapshots, not of the tests.
    const char* const matched[][2] = {{"front", "part.js.snapshots/front.2.png"},
                                      {"frame", "part.js.snapshots/frame.2.counts.json"},
                                      {"tree", "part.js.snapshots/tree.2.xml"},
                                      {"v", "part.js.snapshots/v.2.json"}};
    for (int index = 0; index < 4; ++index) {
        const auto& [name, path] = matched[index];
        EXPECT_NE(page.find(std::string(name) + " matched alternative: <code>" + path + "</code>"), std::string::npos)
            << name;
        // The whole list is compared, so a test must have exactly this one attachment and nothing
        // left over from the baselines that did not match.
        EXPECT_EQ(tests[index]["attachments"].toArray(),
                  QJsonArray({QJsonObject{{"kind", "alternative"}, {"name", name}, {"baseline", path}}}))
            << name;
    }

    // No baseline matches: the message names the alternatives compared.
    const KovaRun none = run(2, {});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.out.find("not ok - part.js:9 \u203a value: snapshot.value v (nor any of its 2 alternatives v.1.json, "
                            "v.2.json): "),
              std::string::npos)
        << none.out;

    // -u replaces only the main file of what matches nothing, and removes no alternative.
    const Files before = FilesBelow(scratch.Path("part.js.snapshots"));
    // The list of names would not show a changed content, so the alternative's bytes are kept as
    // well.
    const std::string alternative = ReadBytes(scratch.Path("part.js.snapshots/v.2.json"));
    // Three checks still match an alternative and keep their main files as they were. Only the
    // value matches nothing, and its new content goes to v.json.
    const KovaRun update = run(2, {"-u"});
    EXPECT_EQ(update.exitCode, 0) << update.out;
    EXPECT_EQ(WithoutDurations(update.out),
              "ok - part.js \u203a image (ms)\nmatched alternative: part.js.snapshots/front.2.png\n"
              "ok - part.js \u203a counts (ms)\nmatched alternative: part.js.snapshots/frame.2.counts.json\n"
              "ok - part.js \u203a tree (ms)\nmatched alternative: part.js.snapshots/tree.2.xml\n"
              "ok - part.js \u203a value (ms)\nupdated: part.js.snapshots/v.json\n"
              "updated 1 snapshots\n4 passed, 0 failed\n");
    // The same names as before: the update added no numbered file and removed none.
    EXPECT_EQ(FilesBelow(scratch.Path("part.js.snapshots")), before);
    EXPECT_EQ(ReadBytes(scratch.Path("part.js.snapshots/v.json")), "2\n");
    EXPECT_EQ(ReadBytes(scratch.Path("part.js.snapshots/v.2.json")), alternative);

    // A broken alternative is an error naming it, as a broken baseline is.
    scratch.Write("part.js.snapshots/v.1.json", "{");
    // State 3 is needed here because v.json now holds 2: its value does not match the main file,
    // so the alternatives have to be read and the broken one is met.
    const KovaRun broken = run(3, {});
    EXPECT_NE(broken.out.find("part.js.snapshots/v.1.json"), std::string::npos) << broken.out;
}

} // namespace
