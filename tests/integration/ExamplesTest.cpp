// The examples a new user runs first: the tour and the regression test of a scene file.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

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
    ScratchDir scratch;
    const KovaRun run = RunKova({Example("tour.js")}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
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
    QString pattern;
    for (const char* line : expected)
        pattern += QString::fromUtf8(line) + "\n";
    EXPECT_TRUE(QRegularExpression("^" + pattern + "$").match(QString::fromStdString(run.out)).hasMatch())
        << run.out;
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
