// The examples a new user runs first: the tour and the regression test of a scene file.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString Example(const QString& name)
{
    return QStringLiteral(KOVA_EXAMPLES_DIR "/") + name;
}

TEST(Examples, TourRunsEveryCommandAndSavesAnImage)
{
    ScratchDir scratch;
    const KovaRun run = RunKova({Example("tour.js")}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Lines(run.out).last().toStdString(), "1 passed, 0 failed");
    for (const char* line : {"Renderer report: Cleared!\n", "Renderer Report\nNB = ", "Deliberate mismatch caught: Expected ",
                             "Frames per second: ", "Saved report to tour-scene-graph.xml\n",
                             "The saved scene graph equals itself: true\n", "Saved the last frame as tour.png.\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    QFile png(scratch.Path("tour.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

// A scratch copy of examples/regression, so that runs write nothing into the source tree.
QString CopyRegressionExample(const ScratchDir& scratch)
{
    EXPECT_TRUE(QDir().mkpath(scratch.Path("baseline")));
    for (const char* file : {"bracket.obj", "check.js", "record-baseline.js"})
        EXPECT_TRUE(QFile::copy(Example(QStringLiteral("regression/") + file), scratch.Path(file))) << file;
    return scratch.Path(".");
}

TEST(Examples, RegressionCheckPassesAgainstTheCommittedBaseline)
{
    ScratchDir scratch;
    const QString folder = CopyRegressionExample(scratch);
    ASSERT_TRUE(QFile::copy(Example("regression/baseline/scene-graph.xml"), scratch.Path("baseline/scene-graph.xml")));
    const KovaRun run = RunKova({"--scene", "bracket.obj", "--junit", "results.xml", "check.js"}, QByteArray(), folder);
    EXPECT_EQ(run.out, "ok - scene graph matches the baseline\n"
                       "ok - the first frame draws every entity as new\n"
                       "ok - a second frame draws everything unchanged\n"
                       "ok - hiding the pin shows as deleted, the rest unchanged\n"
                       "4 passed, 0 failed\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(QFile::exists(scratch.Path("results.xml")));
}

TEST(Examples, RegressionCheckCatchesAChangedScene)
{
    ScratchDir scratch;
    const QString folder = CopyRegressionExample(scratch);
    const KovaRun record = RunKova({"--scene", "bracket.obj", "record-baseline.js"}, QByteArray(), folder);
    ASSERT_EQ(record.exitCode, 0) << record.out << record.err;
    EXPECT_NE(record.out.find("var firstFrame = [3, 20, 42, 28, 0, 0, 0, 0, 0, 0, 0, 0];\n"), std::string::npos)
        << record.out;

    // The same checks on another scene: every comparison with the baseline fails.
    const KovaRun changed =
        RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "check.js"}, QByteArray(), folder);
    EXPECT_EQ(changed.exitCode, 1);
    // A failing renderer check lists one difference per line, so a result can span lines.
    const QStringList lines = Lines(changed.out);
    QStringList results;
    for (const QString& line : lines) {
        if (line.startsWith("ok - ") || line.startsWith("not ok - "))
            results << line;
    }
    ASSERT_EQ(results.size(), 4) << changed.out;
    for (const QString& result : results)
        EXPECT_TRUE(result.startsWith("not ok - ")) << result.toStdString();
    EXPECT_TRUE(results[1].contains("Expected 3 new Bodies, got 2")) << results[1].toStdString();
    EXPECT_TRUE(lines.contains("Expected 20 new Faces, got 10")) << changed.out;
    EXPECT_EQ(lines.last().toStdString(), "0 passed, 4 failed");
}

} // namespace
