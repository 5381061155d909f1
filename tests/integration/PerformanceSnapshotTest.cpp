// snapshot.performance through the binary: a recorded baseline holds on runs of the unchanged
// scene, and a scene whose frames are made slower (Fault.SlowFrames sleeps before each frame) is
// caught. Only verdicts are asserted, never a time.

#include "KovaScriptProcess.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QStringList Options = {"--size", "64x48", "--plugin", KOVA_PLUGIN_LIBRARY, "--plugin", KOVA_FAULT_PLUGIN};

QByteArray Script(const QByteArray& before, const QByteArray& options = "frames: 20, rounds: 3")
{
    return "test('orbit', function () {\n    " + before + "\n    snapshot.performance('orbit', {" + options + "});\n});\n";
}

TEST(PerformanceSnapshot, UnchangedSceneHoldsAndSlowerFramesAreCaught)
{
    const ScratchDir scratch;
    scratch.Write("orbit.js", Script(""));
    const KovaRun record = RunKova(Options + QStringList{"-u", "orbit.js"}, QByteArray(), scratch.Path("."));
    ASSERT_EQ(record.exitCode, 0) << record.out << record.err;
    EXPECT_NE(record.out.find("updated: orbit.js.snapshots/orbit.perf.json"), std::string::npos) << record.out;

    // Twenty runs, each in a worker of its own, two at a time beside the rest of the suite (two
    // cores in CI, sanitizer builds among them): a loaded machine. Frames this small (well under
    // a millisecond) vary far more there than a real scene's, so the unchanged runs are allowed
    // 3x, from the config file; that still catches the slowed frames below by an order of
    // magnitude. Few frames and rounds keep the runs quick. The default limit's verdicts are the
    // unit tests' (PerformanceTest).
    scratch.Write("kova.config.json", R"({"performance": {"maxSlowdown": 3}})");
    const KovaRun unchanged =
        RunKova(Options + QStringList{"--repeat-each", "20", "-j", "2", "orbit.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(unchanged.exitCode, 0) << unchanged.out << unchanged.err;
    EXPECT_NE(unchanged.out.find("20 passed, 0 failed\n"), std::string::npos) << unchanged.out;

    // 10 ms more per frame is many times what a 64x48 frame of the demo scene takes: caught
    // under the config file's limit, and passed under a script's own limit far above it, which
    // wins over the file's.
    scratch.Write("orbit.js", Script("Fault.SlowFrames(10);"));
    const KovaRun slower =
        RunKova(Options + QStringList{"--html", "report", "orbit.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(slower.exitCode, 1) << slower.out << slower.err;
    EXPECT_NE(slower.out.find("snapshot.performance orbit: drawing is "), std::string::npos) << slower.out;
    EXPECT_NE(slower.out.find("slower than the baseline"), std::string::npos) << slower.out;
    EXPECT_TRUE(QFile::exists(scratch.Path("kova-results/orbit.js/orbit-actual.perf.json")));
    const std::string page = scratch.Read("report/index.html");
    EXPECT_NE(page.find("<svg class=\"frame-times\""), std::string::npos);
    EXPECT_NE(page.find("<polyline class=\"baseline\""), std::string::npos);
    EXPECT_NE(page.find("<polyline class=\"actual\""), std::string::npos);
    EXPECT_NE(page.find("kova-script accept"), std::string::npos);
    scratch.Write("orbit.js", Script("Fault.SlowFrames(10);", "frames: 20, rounds: 3, maxSlowdown: 10000"));
    const KovaRun allowed = RunKova(Options + QStringList{"orbit.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
}

TEST(PerformanceSnapshot, OptionsAreChecked)
{
    const struct {
        const char* options;
        const char* error;
    } cases[] = {
        {"{frames: 0}", "option 'frames' expects a whole number from 1 to 100000, got the number 0"},
        {"{rounds: 1}", "option 'rounds' expects a whole number from 2 to 100, got the number 1"},
        {"{maxSlowdown: 0.5}", "maxSlowdown 0.5: use a finite ratio from 1"},
        {"{frame: 3}", "unknown option 'frame' (options: frames, rounds, maxSlowdown)"},
    };
    for (const auto& row : cases) {
        const ScratchDir scratch;
        scratch.Write("o.js", QByteArray("test('t', function () { snapshot.performance('p', ") + row.options + "); });\n");
        const KovaRun run = RunKova(Options + QStringList{"o.js"}, QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 1) << row.options;
        EXPECT_NE(run.out.find(row.error), std::string::npos) << row.options << ": " << run.out;
    }
}

} // namespace
