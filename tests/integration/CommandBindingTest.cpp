// How script values reach commands and come back: each kind of return value, arguments the
// framework refuses, values without a command form, and the host's own Viewer namespace.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Runs the code through -e in its own run on a scene with bodies 1 and 2, which the Viewer tests
// below count on. Code that declares no test counts as one check, so expected outputs here end in
// "1 passed, 0 failed" unless an error escapes the code.
KovaRun RunOnFixture(const QString& code)
{
    return RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "--size", "64x48", "-e", code});
}

TEST(CommandBinding, EachKindOfReturnValue)
{
    // The helper kind() prints the JavaScript type a command's result arrives as, and for an array
    // also the type of its first item and its length. The five calls cover a bool, a double, a
    // string, an int list and a command that returns nothing, which must arrive as undefined
    // rather than null or 0.
    const KovaRun run = RunOnFixture(
        "function kind(v) { return Array.isArray(v) ? 'array of ' + typeof v[0] + ' x' + v.length : typeof v; }\n"
        "print(kind(Debug.SetRendererReportMode(true)));\n"
        "print(kind(Debug.testRenderPerformance()));\n"
        "print(kind(Debug.ClearRenderReport()));\n"
        "var counts = Debug.GetRendererReport();\n"
        "print(kind(counts));\n"
        "print(kind(Debug.SetRenderTimeReport(false)));\n");
    // The table is printed by GetRendererReport itself while it runs, so it stands before the line
    // with the kind of its result. Its three rows of four counts are the twelve numbers of the
    // returned array.
    EXPECT_EQ(run.out, "boolean\nnumber\nstring\n"
                       "Renderer Report\nNB = 0\tNF = 0\tNE = 0\tNV = 0\nDB = 0\tDF = 0\tDE = 0\tDV = 0\n"
                       "UB = 0\tUF = 0\tUE = 0\tUV = 0\n"
                       "array of number x12\nundefined\n1 passed, 0 failed\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(CommandBinding, RefusedArgumentsFailWithTheFrameworkText)
{
    // Each call must throw: attempt() prints "no error" for one that goes through, which would
    // break the comparison below. The last three values test that the conversion is bounded: an
    // array that contains itself, one nested 100,001 levels deep, and one with a length of
    // 50,000,000 but no items set. Converted without a limit, the first would never end.
    const KovaRun run = RunOnFixture(
        "function attempt(call) { try { call(); print('no error'); } catch (e) { print(e instanceof Error, e.message); } }\n"
        "attempt(function () { Debug.HighlightEntity('1', 2, 3); });\n"
        "attempt(function () { Debug.HighlightEntity(1.5, 2, 3); });\n"
        "attempt(function () { Debug.HighlightEntity({bodyID: 1, dimension: 2, cellID: true}); });\n"
        "attempt(function () { Debug.SetRendererReportMode(); });\n"
        "attempt(function () { Debug.SetRendererReportMode(true, false); });\n"
        "attempt(function () { Debug.SetEnableTreeView({on: true, off: false}); });\n"
        "attempt(function () { Debug.GetSceneGraphReport(5); });\n"
        "attempt(function () { Debug.HighlightEntity(1, {}, 3); });\n"
        "attempt(function () { Debug.HighlightEntity({bodyID: 1, dimension: [{}], cellID: 3}); });\n"
        "var cyclic = []; cyclic[0] = cyclic;\n"
        "attempt(function () { Debug.HighlightEntity(cyclic, 2, 3); });\n"
        "var deep = [1]; for (var i = 0; i < 100000; ++i) deep = [deep];\n"
        "attempt(function () { Debug.HighlightEntity({bodyID: deep, dimension: 2, cellID: 3}); });\n"
        "var huge = []; huge.length = 50000000;\n"
        "attempt(function () { Debug.HighlightEntity(huge, 2, 3); });\n");
    // The wording shows which step refused. A value with a command form reaches the type check,
    // which knows the parameter names and says 'bodyID' even for a positional call. A value
    // without one is refused earlier, so a positional call gets its place, as "argument 2", and a
    // call with one plain object gets the key, as 'dimension'. An object counts as named arguments
    // when it is given alone, hence the refusal of {} between 1 and 3.
    EXPECT_EQ(run.out,
              "true Debug.HighlightEntity: argument 'bodyID' expects an int, got a string\n"
              "true Debug.HighlightEntity: argument 'bodyID' expects an int, got the number 1.5\n"
              "true Debug.HighlightEntity: argument 'cellID' expects an int, got a bool\n"
              "true Debug.SetRendererReportMode: missing argument 'on'\n"
              "true Debug.SetRendererReportMode: takes 1 argument, got 2\n"
              "true Debug.SetEnableTreeView: unknown argument 'off'\n"
              "true Debug.GetSceneGraphReport: argument 'Filepath' expects a string, got a number\n"
              "true Debug.HighlightEntity: argument 2 is an object, which no command takes (named arguments go in "
              "one plain object, given alone)\n"
              "true Debug.HighlightEntity: argument 'dimension' is an array holding an object, which no command "
              "takes\n"
              "true Debug.HighlightEntity: argument 1 is an array nested too deep or too long, which no command takes "
              "(named arguments go in one plain object, given alone)\n"
              "true Debug.HighlightEntity: argument 'bodyID' is an array nested too deep or too long, which no "
              "command takes\n"
              "true Debug.HighlightEntity: argument 1 is an array nested too deep or too long, which no command takes "
              "(named arguments go in one plain object, given alone)\n"
              "1 passed, 0 failed\n");
    // The errors are ordinary exceptions that the script caught, so the run itself still succeeds.
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// Arrays nest at most 8 deep (a list of numbers is one level) and hold at most 1,048,576 items:
// within the bounds the command's own type check answers, beyond them the binding does.
TEST(CommandBinding, ArgumentArraysAreBoundedAtEightLevelsAndTwoToTheTwentiethItems)
{
    // The calls come in pairs, the last value within a bound and the first one beyond it: depth
    // for a positional argument, depth for a named one, then length. nest(8) wraps the number 1 in
    // eight arrays and nest(9) in nine; long(1048576) has exactly 2 to the 20th items and
    // long(1048577) one more.
    const KovaRun run = RunOnFixture(
        "function nest(levels) { var a = 1; for (var i = 0; i < levels; ++i) a = [a]; return a; }\n"
        "function long(n) { var a = []; for (var i = 0; i < n; ++i) a[i] = 1; return a; }\n"
        "function attempt(call) { try { call(); print('no error'); } catch (e) { print(e.message); } }\n"
        "attempt(function () { Debug.HighlightEntity(nest(8), 2, 3); });\n"
        "attempt(function () { Debug.HighlightEntity(nest(9), 2, 3); });\n"
        "attempt(function () { Debug.HighlightEntity({bodyID: nest(8), dimension: 2, cellID: 3}); });\n"
        "attempt(function () { Debug.HighlightEntity({bodyID: nest(9), dimension: 2, cellID: 3}); });\n"
        "attempt(function () { Debug.HighlightEntity(long(1048576), 2, 3); });\n"
        "attempt(function () { Debug.HighlightEntity(long(1048577), 2, 3); });\n");
    // No call here can succeed, since bodyID takes an int. This text is therefore the sign that an
    // array passed the bounds and got as far as the type check.
    const std::string inBounds = "Debug.HighlightEntity: argument 'bodyID' expects an int, got an array\n";
    const std::string positionalBeyond = "Debug.HighlightEntity: argument 1 is an array nested too deep or too long, "
                                         "which no command takes (named arguments go in one plain object, given alone)\n";
    EXPECT_EQ(run.out, inBounds + positionalBeyond + inBounds +
                           "Debug.HighlightEntity: argument 'bodyID' is an array nested too deep or too long, which "
                           "no command takes\n" +
                           inBounds + positionalBeyond + "1 passed, 0 failed\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(CommandBinding, ViewerNamespace)
{
    // The calls share one scene, so their order matters: body 1 stays removed until the fixture is
    // opened again, and Close comes last because BodyIds has no scene to read after it.
    // SetFrameSize(32, 24), Display and Close print nothing; the other calls print one line each,
    // and with the summary that makes 15.
    ScratchDir scratch;
    const QString image = scratch.Path("frame.png");
    const KovaRun run = RunOnFixture(
        "function attempt(call) { try { print(call()); } catch (e) { print('!', e.message); } }\n"
        "print(Viewer.BodyIds());\n"
        "print(Viewer.RemoveBody(1), Viewer.RemoveBody(1), Viewer.BodyIds());\n"
        "print(Viewer.SetBodyVisible(2, false), Viewer.SetBodyVisible(7, true));\n"
        "print(Viewer.SetBodyColor(2, 1, 0, 0), Viewer.SetBodyColor(7, 1, 0, 0));\n"
        "attempt(function () { return Viewer.Open('/nonexistent/part.obj'); });\n"
        "print(Viewer.BodyIds());\n"
        "print(Viewer.Open());\n"
        "print(Viewer.Open('" KOVA_INTEGRATION_FIXTURES "/cube_and_tetrahedron.obj'), Viewer.BodyIds());\n"
        "attempt(function () { return Viewer.SetCamera(1, 2, 3); });\n"
        "attempt(function () { return Viewer.SetBodyVisible(-1, true); });\n"
        "attempt(function () { return Viewer.SetFrameSize(0, 10); });\n"
        "Viewer.SetFrameSize(32, 24);\n"
        "Viewer.Display();\n"
        "print(Viewer.SaveImage('" + image.toUtf8() + "'));\n"
        "attempt(function () { return Viewer.SaveImage('/nonexistent/folder/frame.png'); });\n"
        "Viewer.Close();\n"
        "attempt(function () { return Viewer.BodyIds(); });\n");
    const QStringList lines = Lines(run.out);
    // Stops the test when a line is missing or extra, since the checks below read lines by index.
    ASSERT_EQ(lines.size(), 15) << run.out;
    EXPECT_EQ(lines[0], "1,2");
    // The second removal of the same body returns false instead of throwing. An id that no body
    // has, such as 7 in the next two lines, is answered the same way.
    EXPECT_EQ(lines[1], "true false 2");
    EXPECT_EQ(lines[2], "true false");
    EXPECT_EQ(lines[3], "true false");
    EXPECT_TRUE(lines[4].startsWith("! Viewer.Open: ") && lines[4].contains("/nonexistent/part.obj")) << lines[4].toStdString();
    EXPECT_EQ(lines[5], "2") << "a failed open keeps the scene";
    // Open returns the number of bodies, and without a path it opens the demo scene. toInt() gives
    // 0 for text that is no number, so an error message would fail here too.
    EXPECT_GT(lines[6].toInt(), 0) << "the demo scene has bodies";
    // Opening the fixture again brings body 1 back and numbers the bodies from 1, whatever was
    // removed or opened before.
    EXPECT_EQ(lines[7], "2 1,2");
    EXPECT_EQ(lines[8], "! Viewer.SetCamera: missing argument 'tx'");
    // An id of -1 can belong to no body, so it is refused as an argument, while the unused id 7
    // above merely gives false.
    EXPECT_EQ(lines[9], "! Viewer.SetBodyVisible: argument 'id' expects a body id (a whole number from 0), got the number -1");
    EXPECT_TRUE(lines[10].startsWith("! Viewer.SetFrameSize: ")) << lines[10].toStdString();
    EXPECT_EQ(lines[11], "undefined");
    EXPECT_TRUE(lines[12].startsWith("! Viewer.SaveImage: ")) << lines[12].toStdString();
    EXPECT_EQ(lines[13], "! Viewer.BodyIds: no scene is open (Viewer.Close was called; Viewer.Open opens one)");
    EXPECT_EQ(lines[14], "1 passed, 0 failed");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);

    // SaveImage returns undefined, which says nothing about the file, so its first eight bytes are
    // compared with the PNG signature.
    QFile png(image);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

} // namespace

namespace {

TEST(CommandBinding, ViewerRefusesValuesItCannotKeep)
{
    // Both ends of the colour range are accepted, as the last call shows with 0 and 1, while 1.5
    // and -0.1 fall outside it. The camera value 1e300 is finite as a JavaScript number but far
    // beyond the largest float, about 3.4e38, and is refused as not finite.
    const KovaRun run = RunOnFixture(
        "function attempt(call) { try { call(); print('no error'); } catch (e) { print(e.message); } }\n"
        "attempt(function () { Viewer.SetBodyColor(1, 1.5, 0, 0); });\n"
        "attempt(function () { Viewer.SetBodyColor(1, 0, -0.1, 0); });\n"
        "attempt(function () { Viewer.SetCamera(1e300, 0, 0, 0, 0, 0, 0, 1, 0); });\n"
        "attempt(function () { Viewer.SetBodyColor(1, 0, 0.5, 1); });\n");
    EXPECT_EQ(run.out,
              "Viewer.SetBodyColor: argument 'r' expects a number from 0 to 1, got the number 1.5\n"
              "Viewer.SetBodyColor: argument 'g' expects a number from 0 to 1, got the number -0.1\n"
              "Viewer.SetCamera: argument 'px' expects a finite number, got the number 1e+300\n"
              "no error\n"
              "1 passed, 0 failed\n");
}

} // namespace
