// The snapshot workflow: first run, update, matching run, mismatch, and the update modes, for
// each kind of snapshot; names, folders and broken baselines.

#include "SnapshotTestSupport.h"

#include "report/QtXmlReport.h"
#include "snapshot/FileWriting.h"
#include "snapshot/Png.h"
#include "snapshot/AcceptResults.h"
#include "snapshot/SnapshotCheck.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Adapts the report comparison to the callback that CheckSceneGraphSnapshot takes: two report
// paths in, one bool out, true when they match. The actual report is the one asked to compare,
// with the baseline as its argument. The message and ids that Compare fills in are dropped, as the
// callback has no place for them.
bool CommandVerdict(const std::string& baselinePath, const std::string& actualPath)
{
    Kova::DebugScriptCommands::QtXmlReport baseline, actual;
    baseline.Restore(QString::fromStdString(baselinePath).toStdWString());
    actual.Restore(QString::fromStdString(actualPath).toStdWString());
    std::wstring message;
    std::string ids;
    return actual.Compare(baseline, message, ids);
}

std::string Fixture(const std::string& name) { return std::string(KOVA_FIXTURES_DIR) + "/snapshot/" + name; }

// One kind of snapshot: a check of the first state, and of a changed one.
struct Kind {
    // Used as the subfolder of the script and results paths, so it must differ between kinds that
    // share a ScratchFolder. The text "value" is also tested for by name where attachments are
    // checked.
    const char* name;
    // All that follows "front." in the file name, so it can hold a dot itself: "counts.json" gives
    // front.counts.json, which stays apart from the value kind's front.json.
    const char* extension;
    // With changed false it checks the state the baseline is recorded from; with true, a state
    // that differs from it by a known amount, which mismatchStart spells out.
    std::function<SnapshotOutcome(const SnapshotContext&, bool changed)> check;
    // The order counts: entry i is compared with the path of outcome.files[i].
    std::vector<const char*> resultRoles; // files kept on a mismatch
    // A prefix of the message, not the whole of it; what follows it, such as paths, is left
    // unchecked.
    const char* mismatchStart;
};

// The sceneGraph check keeps a reference to the folder, so the ScratchFolder must outlive the
// returned vector. The image and counts checks hold copies of their locals and stay valid after
// the return.
std::vector<Kind> Kinds(const ScratchFolder& folder)
{
    const Image frame = SmoothDisc(40, 30, 20.2, 14.8, 9.0);
    Image changed = frame;
    // Six red pixels in a 40 by 30 frame: 6 of 1200 is the 0.50% that the image kind's
    // mismatchStart expects. Another frame size or loop bound needs that text changed too.
    for (int x = 0; x < 6; ++x)
        Set(changed, x, 2, {255, 0, 0, 255});
    // Index 3 is the entry the counts check raises from 8 to 9, and the one its expected message
    // calls newVertices.
    const RendererCounters counters = {1, 6, 12, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    return {
        {"image", "png",
         [=](const SnapshotContext& context, bool isChanged) {
             return CheckImageSnapshot(context, "front", isChanged ? changed : frame, {});
         },
         {"expected", "actual", "diff"}, "snapshot.image front: 6 pixels differ (0.50% of 1200;"},
        {"counts", "counts.json",
         [=](const SnapshotContext& context, bool isChanged) {
             RendererCounters now = counters;
             now[3] = isChanged ? 9 : 8;
             return CheckCountersSnapshot(context, "front", now);
         },
         {"expected", "actual"},
         "snapshot.counts front: 1 renderer counter differs: newVertices 8 in the baseline, 9 now"},
        {"value", "json",
         [](const SnapshotContext& context, bool isChanged) {
             return CheckValueSnapshot(context, "front", QJsonObject{{"bodies", isChanged ? 3 : 2}});
         },
         {"expected", "actual"}, "snapshot.value front: the value differs at $.bodies: 2 in the baseline, 3 now"},
        {"sceneGraph", "xml",
         [&folder](const SnapshotContext& context, bool isChanged) {
             return CheckSceneGraphSnapshot(context, "front",
                                            Fixture(isChanged ? "assembly-recoloured.xml" : "assembly.xml"), {},
                                            folder.Path("scratch"), CommandVerdict);
         },
         {"expected", "actual"},
         "snapshot.sceneGraph front: the scene graph differs from the baseline in 1 place:\n  <scene>#1 / bolt#5: "
         "Color"},
    };
}

// Takes each kind through the workflow in a fixed order. Each step relies on the files the one
// before left on disk: the first run leaves an actual, the update a baseline equal to it, the
// mismatches must leave that baseline alone, and the last update replaces it.
TEST(SnapshotCheck, FirstRunUpdateMatchAndMismatchForEachKind)
{
    // All and Missing must act alike while there is no baseline. Each gets a ScratchFolder of its
    // own, or the second pass would find the baselines of the first.
    for (const UpdateMode missingMode : {UpdateMode::All, UpdateMode::Missing}) {
        ScratchFolder folder;
        for (const Kind& kind : Kinds(folder)) {
            SCOPED_TRACE(kind.name);
            // The script itself is not written here: its path alone decides where the baseline
            // goes, in a folder named after the script with ".snapshots" added.
            const std::string script = folder.Path(std::string(kind.name) + "/part.js");
            const std::string results = folder.Path(std::string("results/") + kind.name + "/part.js");
            const std::string baseline = script + ".snapshots/front." + kind.extension;
            // The check returns the files to keep in its outcome, and WriteSnapshotFiles puts them
            // on disk. Without that second step the next run would find no baseline and the reads
            // below no results.
            const auto run = [&](UpdateMode mode, bool changed) {
                SnapshotOutcome outcome = kind.check({script, results, mode}, changed);
                WriteSnapshotFiles(outcome);
                return outcome;
            };

            // First run: fails, keeps the actual among the results, not as the baseline.
            SnapshotOutcome outcome = run(UpdateMode::None, false);
            EXPECT_FALSE(outcome.passed);
            const std::string actual = results + "/front-actual." + kind.extension;
            EXPECT_EQ(outcome.message, "no baseline front." + std::string(kind.extension) +
                                           " yet: wrote the actual one to " + actual +
                                           "; run with --update-snapshots to accept it");
            EXPECT_TRUE(std::filesystem::exists(actual));
            EXPECT_FALSE(std::filesystem::exists(baseline));

            // Updating writes the baseline and passes; then the same state passes with nothing written.
            outcome = run(missingMode, false);
            EXPECT_TRUE(outcome.passed);
            // A single path, that of the baseline: the update must report what it wrote and
            // nothing else.
            EXPECT_EQ(outcome.updatedBaselines, std::vector<std::string>{baseline});
            // The actual is still the one kept by the first run, so this shows that the update
            // records the same bytes a person would have looked at before accepting.
            EXPECT_EQ(ReadFileBytes(baseline, 1 << 20), ReadFileBytes(actual, 1 << 20));
            outcome = run(UpdateMode::None, false);
            EXPECT_TRUE(outcome.passed);
            EXPECT_TRUE(outcome.files.empty());
            EXPECT_TRUE(outcome.message.empty());

            // A change fails, keeping expected, actual (and diff), and leaves the baseline; so does
            // --update-snapshots=missing.
            const auto before = ReadFileBytes(baseline, 1 << 20);
            // Missing fills in absent baselines and must not replace one that exists, so here it
            // has to fail just as None does.
            for (const UpdateMode mode : {UpdateMode::None, UpdateMode::Missing}) {
                outcome = run(mode, true);
                EXPECT_FALSE(outcome.passed);
                // With a start position of 0, rfind can match at the beginning or not at all,
                // which makes this a "starts with" test.
                EXPECT_EQ(outcome.message.rfind(kind.mismatchStart, 0), 0u) << outcome.message;
                // An ASSERT, as the loop below indexes files by the positions in resultRoles.
                ASSERT_EQ(outcome.files.size(), kind.resultRoles.size());
                for (std::size_t i = 0; i < kind.resultRoles.size(); ++i)
                    EXPECT_EQ(outcome.files[i].path, results + "/front-" + kind.resultRoles[i] + "." + kind.extension);
                EXPECT_TRUE(outcome.updatedBaselines.empty());
                EXPECT_EQ(ReadFileBytes(baseline, 1 << 20), before);
                EXPECT_EQ(ReadFileBytes(results + "/front-expected." + kind.extension, 1 << 20), before);
            }
            // Looks at the outcome of the last failing run. The image, counts and sceneGraph
            // mismatches carry an attachment, the value mismatch none. The name is wrapped in a
            // std::string so that its text is compared, not its address.
            EXPECT_EQ(outcome.attachment.has_value(), std::string(kind.name) != "value");

            // -u accepts the change.
            outcome = run(UpdateMode::All, true);
            EXPECT_TRUE(outcome.passed);
            EXPECT_EQ(outcome.updatedBaselines, std::vector<std::string>{baseline});
            // Checking the changed state again without updating shows that the new baseline is
            // really on disk, beyond what the update's outcome claims.
            EXPECT_TRUE(run(UpdateMode::None, true).passed);
        }
    }
}

// Pins the full text of an image mismatch and the content of the three files, then the limits
// around it: an allowance, malformed pixels and a change of size. All the later checks compare
// with the one baseline recorded at the start.
TEST(SnapshotCheck, ImageMismatchNamesTheThreeImages)
{
    ScratchFolder folder;
    // The mode All belongs to the recording alone. The later checks take over just the two paths
    // and pass None, as All would accept each change instead of reporting it.
    const SnapshotContext update{folder.Path("t.js"), folder.Path("out"), UpdateMode::All};
    // 10 by 10 makes 100 pixels, so the single changed pixel below is reported as 1.00%.
    const Image frame = Filled(10, 10, {20, 20, 20, 255});
    WriteSnapshotFiles(CheckImageSnapshot(update, "v", frame, {}));
    Image changed = frame;
    Set(changed, 3, 3, {250, 250, 250, 255});
    const SnapshotOutcome outcome = CheckImageSnapshot({update.scriptPath, update.resultsFolder, UpdateMode::None},
                                                       "v", changed, {});
    EXPECT_EQ(outcome.message, "snapshot.image v: 1 pixel differs (1.00% of 100; allowed: 0 pixels or 0.00%; "
                               "threshold 0.1); expected: " + folder.Path("out/v-expected.png") +
                                   ", actual: " + folder.Path("out/v-actual.png") +
                                   ", diff: " + folder.Path("out/v-diff.png"));
    // The message names the paths before the files exist; they have to be written here for the
    // reads below.
    WriteSnapshotFiles(outcome);
    const Image diff = ReadPngFile(folder.Path("out/v-diff.png"));
    // The differing pixel is marked with full red and no green in the diff, whatever its colour
    // was in either image.
    EXPECT_EQ(diff.Pixel(3, 3)[0], 255);
    EXPECT_EQ(diff.Pixel(3, 3)[1], 0);
    // The actual is kept as it was drawn, and the baseline as it was recorded.
    EXPECT_EQ(ReadPngFile(folder.Path("out/v-actual.png")).rgba, changed.rgba);
    EXPECT_EQ(ReadPngFile(folder.Path("out/v-expected.png")).rgba, frame.rgba);
    // Within the allowance it passes, and keeps nothing.
    ImageCompareOptions allowance;
    // The limit is inclusive: one differing pixel with one allowed passes.
    allowance.maxDiffPixels = 1;
    const SnapshotOutcome allowed =
        CheckImageSnapshot({update.scriptPath, update.resultsFolder, UpdateMode::None}, "v", changed, allowance);
    EXPECT_TRUE(allowed.passed);
    EXPECT_TRUE(allowed.files.empty());
    // Pixels that do not fill the frame are an error, as they were before any comparison.
    Image truncated = changed;
    // Drops one RGBA pixel of 4 bytes, 400 down to 396, while width and height still say 10 by 10.
    truncated.rgba.resize(truncated.rgba.size() - 4);
    EXPECT_THROW(CheckImageSnapshot({update.scriptPath, update.resultsFolder, UpdateMode::None}, "v", truncated, {}),
                 std::runtime_error);
    // A size change fails without a diff image.
    const SnapshotOutcome resized = CheckImageSnapshot({update.scriptPath, update.resultsFolder, UpdateMode::None},
                                                       "v", Filled(10, 9, {20, 20, 20, 255}), {});
    EXPECT_FALSE(resized.passed);
    // Expected and actual are kept; with different sizes there is no third file.
    EXPECT_EQ(resized.files.size(), 2u);
    EXPECT_NE(resized.message.find("the sizes differ: expected 10x10, actual 10x9"), std::string::npos);
}

// Options that select the Command comparison with the given subtrees left out. An empty list
// ignores nothing.
SceneGraphSnapshotOptions AsCommand(std::vector<std::string> ignore)
{
    SceneGraphSnapshotOptions options;
    options.comparison = SceneGraphSnapshotOptions::Comparison::Command;
    options.ignore = std::move(ignore);
    return options;
}

// Records one report, then checks others against it with and without "camera" ignored. The list
// must hide a moved camera but not a recoloured part, and it acts on the check, not on what was
// recorded.
TEST(SnapshotCheck, SceneGraphIgnoresNamedSubtreesByTheCommandsVerdict)
{
    ScratchFolder folder;
    const std::string script = folder.Path("tree.js");
    WriteSnapshotFiles(CheckSceneGraphSnapshot({script, folder.Path("out"), UpdateMode::All}, "tree",
                                               Fixture("assembly.xml"), {}, folder.Path("scratch"), CommandVerdict));
    const SnapshotContext check{script, folder.Path("out"), UpdateMode::None};
    // The control case: with nothing ignored the moved camera fails, which gives the pass below
    // its meaning.
    EXPECT_FALSE(CheckSceneGraphSnapshot(check, "tree", Fixture("assembly-camera-moved.xml"), AsCommand({}),
                                         folder.Path("scratch"), CommandVerdict)
                     .passed);
    EXPECT_TRUE(CheckSceneGraphSnapshot(check, "tree", Fixture("assembly-camera-moved.xml"), AsCommand({"camera"}),
                                        folder.Path("scratch"), CommandVerdict)
                    .passed);
    const SnapshotOutcome recoloured = CheckSceneGraphSnapshot(check, "tree", Fixture("assembly-recoloured.xml"),
                                                               AsCommand({"camera"}), folder.Path("scratch"),
                                                               CommandVerdict);
    EXPECT_FALSE(recoloured.passed);
    // The attachment is an optional holding one of several types. get_if yields null when it holds
    // another one, hence the ASSERT before the pointer is used.
    const auto* attachment = std::get_if<SceneGraphAttachment>(&*recoloured.attachment);
    ASSERT_NE(attachment, nullptr);
    // Ignoring the camera leaves the recoloured part as the one difference counted.
    EXPECT_EQ(attachment->differences.total, 1u);
    // The baseline kept the whole report, camera and all.
    const auto baseline = ReadFileBytes(script + ".snapshots/tree.xml", 1 << 20);
    EXPECT_NE(std::string(baseline.begin(), baseline.end()).find("camera"), std::string::npos);
}

// The verdict snapshot.sceneGraph takes from the command's comparison: a difference, "nothing to
// compare" among them, is false as the command's mismatch is; a file it cannot compare is an
// error in the command's words.
TEST(SnapshotCheck, SceneGraphVerdictIsTheComparisonsResult)
{
    ScratchFolder folder;
    const std::string noRoot = std::string(KOVA_FIXTURES_DIR) + "/report/root_without_id.xml";
    // Rows with two reports each and the answer expected. The paths are std::string as they are
    // put together at run time.
    const struct {
        const char* name;
        std::string baseline;
        std::string actual;
        const char* verdict;   // "same", "differs" or the error's text
    } rows[] = {
        {"the same report", Fixture("assembly.xml"), Fixture("assembly.xml"), "same"},
        {"a colour", Fixture("assembly.xml"), Fixture("assembly-recoloured.xml"), "differs"},
        {"no root with an id on either side", noRoot, noRoot, "differs"},
        {"a missing actual report", Fixture("assembly.xml"), folder.Path("absent.xml"),
         "Debug.CompareSceneGraphReport failed: could not restore report"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Folds the three possible endings, true, false and an exception, into one string, so that
        // a row can expect any of them and an unexpected error shows its text in the failure.
        std::string verdict;
        try {
            verdict = CompareSceneGraphReportFiles(row.baseline, row.actual) ? "same" : "differs";
        } catch (const std::runtime_error& error) {
            verdict = error.what();
        }
        EXPECT_EQ(verdict, row.verdict);
    }
}

// A FIFO without a writer as the baseline would block its reader for ever; it is refused at once,
// naming the path. In a child with an alarm, so that a check that blocks fails rather than hangs.
TEST(SnapshotCheck, AFifoBaselineIsRefusedAtOnce)
{
    ScratchFolder folder;
    // Each kind reads its baseline by its own check, so each is tried against a FIFO of its own.
    for (const Kind& kind : Kinds(folder)) {
        SCOPED_TRACE(kind.name);
        const std::string script = folder.Path(std::string(kind.name) + "/part.js");
        const std::string baseline = script + ".snapshots/front." + kind.extension;
        // mkfifo does not create parent folders.
        CreateFolders(script + ".snapshots");
        ASSERT_EQ(mkfifo(baseline.c_str(), 0600), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must end in _exit on these paths: returning would carry on with the loop and
        // the remaining tests in a second process, and destroy its copy of the ScratchFolder while
        // the parent still uses the folder.
        if (child == 0) {
            // The default action of SIGALRM ends the process, so a check stuck in opening or
            // reading the FIFO is killed after 2 seconds and the parent sees a signal instead of
            // an exit code.
            alarm(2);
            try {
                kind.check({script, folder.Path("out"), UpdateMode::None}, false);
            } catch (const std::runtime_error& error) {
                const std::string expected = "cannot read " + baseline + ": not a regular file (a FIFO)";
                // Exit codes tell the parent what happened: 0 for the expected refusal, 1 for a
                // runtime_error with other text, and 2 below for a check that returned without
                // throwing.
                _exit(std::string(error.what()).find(expected) != std::string::npos ? 0 : 1);
            }
            _exit(2);
        }
        int status = 0;
        // Also reaps the child, so that none is left behind before the next kind forks.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "blocked for 2 s or crashed" : "another answer, or none");
    }
}

// Covers the rules that turn a script path and a snapshot name into file paths, and the parsing of
// the update modes.
TEST(SnapshotCheck, NamesFoldersAndModes)
{
    for (const char* good : {"front", "front-2", "a_b.c", "A9"})
        EXPECT_NO_THROW(ValidateSnapshotName(good)) << good;
    // "." and ".." consist of permitted characters and must still be refused, as they name
    // folders. The bytes C3 A9 are the UTF-8 form of an accented e: letters outside ASCII are not
    // accepted.
    for (const char* bad : {"", ".", "..", "a/b", "../x", "a b", "caf\xC3\xA9", "x\\y"}) {
        SCOPED_TRACE(bad);
        try {
            ValidateSnapshotName(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "snapshot name '" + std::string(bad) +
                                                     "': use letters, digits, '-', '_' and '.' (a file name without "
                                                     "extension)");
        }
    }
    // The suffix goes after the full file name, extension included.
    EXPECT_EQ(BaselineFolder("tests/part.js"), "tests/part.js.snapshots");
    ScratchFolder folder;
    const std::string working = folder.Root();
    struct Case {
        std::string script;
        const char* results;
    };
    // The script's path relative to the root is repeated below the output folder, after "." and
    // ".." are resolved: tests/../tests/./part.js ends up in the same place as tests/part.js.
    const Case cases[] = {
        {working + "/tests/part.js", "kova-results/tests/part.js"},
        {working + "/tests/../tests/./part.js", "kova-results/tests/part.js"},
        {working + "/part.js", "kova-results/part.js"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ResultsFolder("kova-results", row.script, working), row.results) << row.script;
        // A trailing slash on the root must make no difference.
        EXPECT_EQ(ResultsFolder("kova-results", row.script, working + "/"), row.results) << row.script;
    }
    // A relative script path (and root) is taken from the process's folder.
    EXPECT_EQ(ResultsFolder("out", "tests/part.js", std::filesystem::current_path().string()), "out/tests/part.js");
    // Script and root are both relative to the same folder, so the "tests" they share falls away
    // and part.js is left.
    EXPECT_EQ(ResultsFolder("out", "tests/part.js", "tests"), "out/part.js");
    // Results never land outside OUTPUT: a script that is not below the root has none.
    for (const std::string& outside : {working + "/../other/part.js", working, std::string("/elsewhere/part.js")}) {
        SCOPED_TRACE(outside);
        try {
            ResultsFolder("kova-results", outside, working);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // The message quotes the path as it was passed in, with its ".." unresolved.
            EXPECT_EQ(std::string(error.what()),
                      "script '" + outside + "' is not inside the root folder '" + working + "'");
        }
    }

    EXPECT_EQ(ParseUpdateMode(""), UpdateMode::All);
    EXPECT_EQ(ParseUpdateMode("all"), UpdateMode::All);
    EXPECT_EQ(ParseUpdateMode("missing"), UpdateMode::Missing);
    EXPECT_EQ(ParseUpdateMode("none"), UpdateMode::None);
    EXPECT_THROW(ParseUpdateMode("yes"), std::invalid_argument);
}

// A baseline that exists but cannot be read is not a missing one: None and Missing must both
// throw, and only All may write over it.
TEST(SnapshotCheck, BrokenBaselinesAreErrorsUnlessReplaced)
{
    ScratchFolder folder;
    const std::string script = folder.Path("b.js");
    CreateFolders(script + ".snapshots");
    // Neither file can be parsed: the first lacks the PNG signature, the second is a JSON object
    // that is never closed.
    WriteFileReplacing(script + ".snapshots/v.png", std::string("not a png"));
    WriteFileReplacing(script + ".snapshots/v.json", std::string("{"));
    const Image frame = Filled(4, 4, {1, 2, 3, 255});
    for (const UpdateMode mode : {UpdateMode::None, UpdateMode::Missing}) {
        try {
            CheckImageSnapshot({script, folder.Path("out"), mode}, "v", frame, {});
            ADD_FAILURE() << "accepted a broken baseline";
        } catch (const std::runtime_error& error) {
            // The message has to begin with the baseline's path, so that the reader knows which
            // file to repair.
            EXPECT_EQ(std::string(error.what()).rfind(script + ".snapshots/v.png: not a readable PNG file", 0), 0u)
                << error.what();
        }
        EXPECT_THROW(CheckValueSnapshot({script, folder.Path("out"), mode}, "v", QJsonValue(1)), std::runtime_error);
    }
    // Updating everything has to succeed in spite of the unreadable file, otherwise a broken
    // baseline could not be replaced by the usual command.
    const SnapshotOutcome replaced = CheckImageSnapshot({script, folder.Path("out"), UpdateMode::All}, "v", frame, {});
    EXPECT_TRUE(replaced.passed);
    WriteSnapshotFiles(replaced);
    // Reads back the file just written in place of the broken one and compares the whole image,
    // size and pixels.
    EXPECT_EQ(ReadPngFile(script + ".snapshots/v.png"), frame);
}

} // namespace
} // namespace KovaSnapshotTest

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// The command a report shows is one a POSIX shell reads back as the arguments meant, whose
// filter matches that baseline path and no other.
TEST(SnapshotCheck, AcceptCommandsQuoteForTheShellAndMatchOneBaseline)
{
    // Two layers of quoting meet here. The filter is a regular expression anchored with ^ and $,
    // with ".", "+" and parentheses escaped, and is put in single quotes for the shell. The output
    // folder is quoted only when it needs it: kova-results stays bare, "ci results" gets quotes,
    // and the apostrophe in it's closes the quotes, is escaped, and opens them again. The last
    // script path is also simplified, from ./x/../t(1).js to t(1).js.
    const struct {
        const char* output;
        const char* script;
        const char* name;
        const char* extension;
        const char* command;
    } rows[] = {
        {"kova-results", "tests/part.js", "front", "png",
         "kova-script accept kova-results -g '^tests/part\\.js\\.snapshots/front\\.png$'"},
        {"ci results", "a+b.js", "v", "counts.json",
         "kova-script accept 'ci results' -g '^a\\+b\\.js\\.snapshots/v\\.counts\\.json$'"},
        {"it's", "./x/../t(1).js", "v", "json", "kova-script accept 'it'\\''s' -g '^t\\(1\\)\\.js\\.snapshots/v\\.json$'"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AcceptCommand(row.output, row.script, row.name, row.extension), row.command) << row.script;
}

// A check that keeps its actual records where the run placed its baseline, relative to the
// run's root; accept follows that record, and refuses one that leads out of the checkout or to a
// baseline of another kind.
TEST(SnapshotCheck, AcceptFollowsTheRecordOfWhereTheBaselineWent)
{
    ScratchFolder folder;
    const std::string checkout = folder.Path("checkout");
    CreateFolders(checkout + "/tests");
    // The script has to exist in the checkout: accept refuses a record whose script is not there,
    // as the last row of the table below shows.
    WriteFileReplacing(checkout + "/tests/part.js", std::string("snapshot.value('v', 1);\n"));
    // The run's root is the checkout; its template puts baselines in a folder of their own.
    const SnapshotContext context{checkout + "/tests/part.js", folder.Path("out/tests/part.js"), UpdateMode::None,
                                  "{scriptDir}/baselines/{renderer}/{name}.{ext}", "llvmpipe-mesa-22.3",
                                  folder.Path("out")};
    // There is no baseline yet and the mode is None, so the check keeps its actual and, beside it,
    // the record of where the baseline belongs.
    const SnapshotOutcome kept = CheckValueSnapshot(context, "v", QJsonValue(1));
    WriteSnapshotFiles(kept);
    // The record's name is that of the actual with ".baseline" added, so the two are found
    // together.
    const std::string record = folder.Path("out/tests/part.js/v-actual.json.baseline");
    // The template filled in: {scriptDir} is tests, {renderer} the name given in the context,
    // {name} v and {ext} json. The path is relative to the checkout, which lets accept apply it to
    // a checkout in another place.
    EXPECT_EQ(ReadBaselineRecord(record).baseline, "tests/baselines/llvmpipe-mesa-22.3/v.json");
    EXPECT_EQ(ReadBaselineRecord(record).script, "tests/part.js");
    const auto* attachment = std::get_if<ResultAttachment>(&*kept.attachment);
    // Guards the use of acceptCommand below, as get_if gives null if the attachment is of another
    // type.
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->acceptCommand,
              "kova-script accept " + folder.Path("out") + " -g '^tests/baselines/llvmpipe-mesa-22\\.3/v\\.json$'");

    // Planning is kept apart from writing: the plan lists what would be accepted and what is
    // refused, and WriteAccepted then carries out one entry.
    const AcceptPlan plan = PlanAccept(folder.Path("out"), checkout, std::nullopt);
    // The streamed text is evaluated only if the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(plan.refused.empty()) << plan.refused.front();
    ASSERT_EQ(plan.accepted.size(), 1u);
    EXPECT_EQ(plan.accepted[0].baselinePath, "tests/baselines/llvmpipe-mesa-22.3/v.json");
    // The planned path is relative, so the checkout is passed again. The baselines folder has not
    // been created by this test; the write has to make it.
    WriteAccepted(plan.accepted[0], checkout);
    EXPECT_EQ(ReadFileBytes(checkout + "/tests/baselines/llvmpipe-mesa-22.3/v.json", 100),
              ReadFileBytes(folder.Path("out/tests/part.js/v-actual.json"), 100));

    // Each row replaces the record while the actual beside it stays the same, so the refusal can
    // come only from what the record says.
    const struct {
        const char* name;
        const char* record;
        const char* refusal; // empty: accepted
    } rows[] = {
        {"not a record", "{\"baseline\": 3}", "' is not one: expected {\"script\": PATH, \"baseline\": PATH}"},
        {"another kind", "{\"script\": \"tests/part.js\", \"baseline\": \"tests/part.js\"}",
         ": its baseline tests/part.js is not a .json file, as its actual is"},
        {"out of the checkout", "{\"script\": \"tests/part.js\", \"baseline\": \"../elsewhere/v.json\"}",
         ": its baseline ../elsewhere/v.json lies outside this checkout"},
        {"absolute", "{\"script\": \"tests/part.js\", \"baseline\": \"/tmp/v.json\"}",
         ": its baseline /tmp/v.json lies outside this checkout"},
        {"another script", "{\"script\": \"lib/gone.js\", \"baseline\": \"tests/v.json\"}",
         ": its script lib/gone.js is not in this checkout"},
    };
    for (const auto& row : rows) {
        WriteFileReplacing(record, std::string(row.record));
        const AcceptPlan refused = PlanAccept(folder.Path("out"), checkout, std::nullopt);
        EXPECT_TRUE(refused.accepted.empty()) << row.name;
        // Refused, not silently skipped: the one actual must give exactly one refusal that says
        // why.
        ASSERT_EQ(refused.refused.size(), 1u) << row.name;
        EXPECT_NE(refused.refused[0].find(row.refusal), std::string::npos) << row.name << ": " << refused.refused[0];
    }
}

// The same baseline from two actuals (a report's copy beside the results) is accepted once when
// they agree, and refused when they do not.
TEST(SnapshotCheck, AcceptTakesOneBaselineFromAgreeingActualsOnly)
{
    ScratchFolder folder;
    // Writes a file by way of an outcome that holds nothing else, which also creates the folders
    // above it.
    const auto put = [](const std::string& path, const std::string& text) {
        WriteSnapshotFiles({true, "", {{path, {text.begin(), text.end()}}}, {}, std::nullopt});
    };
    const std::string checkout = folder.Path("checkout");
    CreateFolders(checkout);
    WriteFileReplacing(checkout + "/part.js", std::string("snapshot.value('v', 1);\n"));
    // The copy in the report folder has a path that says nothing about its script, so it needs a
    // record to name its baseline.
    const std::vector<std::uint8_t> record = BaselineRecordBytes({"part.js", "part.js.snapshots/v.json"});
    put(folder.Path("out/part.js/v-actual.json"), "1\n");
    put(folder.Path("out/report/images/1-1-1-actual.json"), "1\n");
    put(folder.Path("out/report/images/1-1-1-actual.json.baseline"), {record.begin(), record.end()});
    const AcceptPlan agreeing = PlanAccept(folder.Path("out"), checkout, std::nullopt);
    EXPECT_TRUE(agreeing.refused.empty());
    // Two actuals with the same bytes for one baseline make one entry, not two.
    ASSERT_EQ(agreeing.accepted.size(), 1u);
    EXPECT_EQ(agreeing.accepted[0].baselinePath, "part.js.snapshots/v.json");

    // Changes the copy alone, so the two actuals now disagree about the same baseline and neither
    // can be preferred.
    put(folder.Path("out/report/images/1-1-1-actual.json"), "2\n");
    const AcceptPlan differing = PlanAccept(folder.Path("out"), checkout, std::nullopt);
    // One refusal for the pair, which names the baseline they share.
    ASSERT_EQ(differing.refused.size(), 1u);
    EXPECT_NE(differing.refused[0].find("its baseline part.js.snapshots/v.json is also that of"), std::string::npos)
        << differing.refused[0];
}

} // namespace
} // namespace KovaSnapshotTest
