// The twelve Debug commands through kova-script against the real viewer, on a scene whose
// counts are known: a cube (6 quads, 12 edges, 8 vertices) and a tetrahedron (4 triangles,
// 6 edges, 4 vertices). Each case is a script whose whole output is compared.

#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iterator>


namespace {

// The renderer report texts GetRendererReport prints for the frames below, written out: new,
// deleted, unchanged, each as bodies, faces, edges, vertices.
const std::string FirstFrameText = "Renderer Report\nNB = 2\tNF = 10\tNE = 18\tNV = 12\nDB = 0\tDF = 0\tDE = 0\tDV = 0\n"
                                   "UB = 0\tUF = 0\tUE = 0\tUV = 0\n";
// A second Display with nothing changed in between moves the whole scene to the unchanged row. The
// totals are the two bodies added together: 6 + 4 = 10 faces, 12 + 6 = 18 edges, 8 + 4 = 12
// vertices.
const std::string SameFrameText = "Renderer Report\nNB = 0\tNF = 0\tNE = 0\tNV = 0\nDB = 0\tDF = 0\tDE = 0\tDV = 0\n"
                                  "UB = 2\tUF = 10\tUE = 18\tUV = 12\n";
// Hiding body 2 counts the tetrahedron's 1, 4, 6, 4 as deleted and leaves the cube's 1, 6, 12, 8
// unchanged. The two rows still add up to the 2, 10, 18, 12 of the full scene.
const std::string TetrahedronHiddenText = "Renderer Report\nNB = 0\tNF = 0\tNE = 0\tNV = 0\nDB = 1\tDF = 4\tDE = 6\tDV = 4\n"
                                          "UB = 1\tUF = 6\tUE = 12\tUV = 8\n";

// One row of a test's table. Both script and out are templates: RunCase puts the same folder into
// each, so a path that the script prints can be compared exactly.
struct CommandCase {
    const char* name;
    const char* script;          // {dir} stands for a scratch folder
    // A std::string rather than a literal pointer, so that rows can join the shared report texts
    // with their own lines. It has to end with a newline, because RunCase appends the closing line
    // directly after it.
    std::string out;             // before the closing line; {dir} as in the script
};

// Writes the script into a fresh scratch folder, runs it on the fixture scene and compares
// standard output, standard error and exit code. The checks are EXPECTs, so a row that fails does
// not keep the rows after it from running.
void RunCase(const CommandCase& row)
{
    // The checks below are shared by all rows, so the row's name has to be attached to a failure
    // to tell which script it came from.
    SCOPED_TRACE(row.name);
    ScratchDir scratch;
    // The trailing slash belongs to the replaced text: a script writes '{dir}base.xml' with no
    // separator of its own. The path is absolute, so it does not depend on the folder the binary
    // runs in.
    const QString dir = QDir(scratch.Path(".")).absolutePath() + "/";
    QString script = QString::fromUtf8(row.script);
    script.replace("{dir}", dir);
    QString out = QString::fromStdString(row.out);
    // The expected text needs the same replacement as the script, since lines such as "Saved
    // report to {dir}base.xml" repeat the path they were given.
    out.replace("{dir}", dir);
    const QString path = scratch.Write("case.js", script.toUtf8());
    const KovaRun run = RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "--size", "64x48", path});
    // The whole output is compared, so an extra or missing line fails the row. The closing line
    // shows that a script without test() calls counts as one passed test. An exception the script
    // does not catch would break this, which is why rows that expect a failure catch it and print
    // its message.
    EXPECT_EQ(run.out, out.toStdString() + "1 passed, 0 failed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(DebugCommands, RendererReport)
{
    // Arguments and returned arrays run new, deleted, unchanged, each as bodies, faces, edges,
    // vertices. In the mismatch row the 7 is therefore deleted edges and the final -1 unchanged
    // vertices, yet the unchanged line comes first in the message. GetRendererReport prints its
    // text before it returns, so that text stands ahead of the script's own print of the array;
    // CheckRendererReport adds no text, so the third row expects the report just once.
    const CommandCase cases[] = {
        {"counts new, then unchanged, then deleted; the text is printed in order with print",
         "print(Debug.SetRendererReportMode(true));\n"
         "print(Debug.ClearRenderReport());\n"
         "Viewer.Display();\n"
         "print(JSON.stringify(Debug.GetRendererReport()));\n"
         "Viewer.Display();\n"
         "print(JSON.stringify(Debug.GetRendererReport()));\n"
         "Viewer.SetBodyVisible(2, false);\n"
         "Viewer.Display();\n"
         "print(JSON.stringify(Debug.GetRendererReport()));\n",
         "true\nCleared!\n" + FirstFrameText + "[2,10,18,12,0,0,0,0,0,0,0,0]\n" + SameFrameText +
             "[0,0,0,0,0,0,0,0,2,10,18,12]\n" + TetrahedronHiddenText + "[0,0,0,0,1,4,6,4,1,6,12,8]\n"},
        {"with the mode off frames are not counted",
         "print(Debug.SetRendererReportMode(false));\n"
         "Viewer.Display();\n"
         "print(Debug.CheckRendererReport(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));\n",
         "false\ntrue\n"},
        {"the values read back pass the check positionally and by name",
         "Debug.SetRendererReportMode(true);\n"
         "Viewer.Display();\n"
         "var counts = Debug.GetRendererReport();\n"
         "print(Debug.CheckRendererReport.apply(null, counts));\n"
         "print(Debug.CheckRendererReport({unchangedVertices: 0, unchangedEdges: 0, unchangedFaces: 0,\n"
         "    unchangedBodies: 0, deletedVertices: 0, deletedEdges: 0, deletedFaces: 0, deletedBodies: 0,\n"
         "    newVertices: 12, newEdges: 18, newFaces: 10, newBodies: 2}));\n",
         FirstFrameText + "true\ntrue\n"},
        {"a mismatch fails with one line per difference, unchanged before deleted whatever the argument order",
         "Debug.SetRendererReportMode(true);\n"
         "Viewer.Display();\n"
         "try {\n"
         "    Debug.CheckRendererReport(2, 10, 18, 12, 0, 0, 7, 0, 0, 0, 0, -1);\n"
         "} catch (e) {\n"
         "    print(e instanceof Error, JSON.stringify(e.message));\n"
         "}\n"
         "try {\n"
         "    Debug.CheckRendererReport(3, 9, 18, 12, 0, 0, 0, 0, 0, 0, 0, 0);\n"
         "} catch (e) {\n"
         "    print(JSON.stringify(e.message));\n"
         "}\n",
         "true \"Expected -1 unchanged Vertices, got 0\\nExpected 7 deleted Edges, got 0\\n\"\n"
         "\"Expected 3 new Bodies, got 2\\nExpected 9 new Faces, got 10\\n\"\n"},
    };
    // Every row is a new run of the binary with the scene loaded afresh. That is why the first
    // counted frame of a row reports all 2 bodies as new, whatever the row before it drew or hid.
    for (const CommandCase& row : cases)
        RunCase(row);
}

TEST(DebugCommands, CameraAndRenderPerformance)
{
    // The two false answers come from changing one vector at a time: up becomes 0,0,1, then the
    // position's x and z are swapped. The named form lists its keys in reverse to show that their
    // order does not matter, and the last GetCamera shows that checking leaves the camera alone. A
    // frame rate differs between runs, so just its type and sign are printed. The speed test runs
    // under two opposite pairs of settings, so that resetting them to fixed values instead of
    // restoring them would be noticed.
    const CommandCase cases[] = {
        {"the camera check compares position, target and up",
         "Viewer.SetCamera(1, 2, 3, 0, 0.5, 0, 0, 1, 0);\n"
         "print(Viewer.GetCamera());\n"
         "print(Debug.CheckCameraPosition(1, 2, 3, 0, 0.5, 0, 0, 1, 0));\n"
         "print(Debug.CheckCameraPosition({upZ: 0, upY: 1, upX: 0, targetZ: 0, targetY: 0.5, targetX: 0,\n"
         "    positionZ: 3, positionY: 2, positionX: 1}));\n"
         "print(Debug.CheckCameraPosition(1, 2, 3, 0, 0.5, 0, 0, 0, 1));\n"
         "print(Debug.CheckCameraPosition(3, 2, 1, 0, 0.5, 0, 0, 1, 0));\n"
         "print(Viewer.GetCamera());\n",
         "1,2,3,0,0.5,0,0,1,0\ntrue\ntrue\nfalse\nfalse\n1,2,3,0,0.5,0,0,1,0\n"},
        {"the speed test answers frames per second and restores the view's settings",
         "var flag = Viewer.GetCameraFlag();\n"
         "Viewer.SetViewObjectsEnabled(true);\n"
         "var fps = Debug.testRenderPerformance();\n"
         "print(typeof fps, fps > 0, Viewer.GetCameraFlag() === flag, Viewer.GetViewObjectsEnabled());\n"
         "Viewer.SetViewObjectsEnabled(false);\n"
         "Viewer.SetCameraFlag(!flag);\n"
         "Debug.testRenderPerformance();\n"
         "print(Viewer.GetCameraFlag() === !flag, Viewer.GetViewObjectsEnabled());\n",
         "number true true true\ntrue false\n"},
    };
    for (const CommandCase& row : cases)
        RunCase(row);
}

TEST(DebugCommands, TreeViewHighlightAndRenderTimes)
{
    // GetHighlight answers body, dimension, cell: bodyID 2, dimension 0, cellID 4 reads back as
    // [2,0,4] although the keys were given in another order. Cell 99 still answers true but leaves
    // the highlight empty. The time report ends with a newline, so split leaves an empty last
    // element, which is popped before the remaining lines are matched; the timings vary, so their
    // form is checked and not their values.
    const CommandCase cases[] = {
        {"tree view and highlight reach the viewer",
         "print(Viewer.GetTreeViewEnabled());\n"
         "print(Debug.SetEnableTreeView(false), Viewer.GetTreeViewEnabled());\n"
         "print(Debug.SetEnableTreeView({on: true}), Viewer.GetTreeViewEnabled());\n"
         "print(JSON.stringify(Viewer.GetHighlight()));\n"
         "print(Debug.HighlightEntity(1, 2, 3), JSON.stringify(Viewer.GetHighlight()));\n"
         "print(Debug.HighlightEntity({cellID: 4, dimension: 0, bodyID: 2}), JSON.stringify(Viewer.GetHighlight()));\n"
         "print(Debug.HighlightEntity(1, 2, 99), JSON.stringify(Viewer.GetHighlight()));\n",
         "true\nfalse false\ntrue true\n[]\ntrue [1,2,3]\ntrue [2,0,4]\ntrue []\n"},
        {"render times: empty until switched on, one line per phase after a frame",
         "print(JSON.stringify(Debug.GetRenderTimeReport()));\n"
         "print(Debug.SetRenderTimeReport(true));\n"
         "Viewer.Display();\n"
         "var lines = Debug.GetRenderTimeReport().split('\\n');\n"
         "var last = lines.pop();\n"
         "print(lines.length > 0, JSON.stringify(last));\n"
         "print(lines.every(function (line) { return /^[^=]+ = [ -]*[0-9]+\\.[0-9]{3}$/.test(line); }));\n"
         "Debug.SetRenderTimeReport({on: false});\n"
         "Viewer.Display();\n"
         "print(JSON.stringify(Debug.GetRenderTimeReport()));\n",
         "\"\"\nundefined\ntrue \"\"\ntrue\n\"\"\n"},
    };
    for (const CommandCase& row : cases)
        RunCase(row);
}

TEST(DebugCommands, SceneGraphReport)
{
    // The returned text is wrapped in double quotes, which puts <!DOCTYPE at index 1 rather than
    // 0. An empty object acts like no argument, while a path saves the report and answers with a
    // message. For the recoloured body the script checks the start and end of the message by
    // pattern, so the row does not depend on the colour's text or on the element IDs.
    const CommandCase cases[] = {
        {"text, saved files and their comparison",
         "var text = Debug.GetSceneGraphReport();\n"
         "print(text.charAt(0) === '\"', text.charAt(text.length - 1) === '\"', text.indexOf('<!DOCTYPE') === 1);\n"
         "print(Debug.GetSceneGraphReport({}) === text);\n"
         "print(Debug.GetSceneGraphReport('{dir}base.xml'));\n"
         "print(Debug.GetSceneGraphReport({Filepath: '{dir}same.xml'}));\n"
         "print(Debug.CompareSceneGraphReport('{dir}base.xml', '{dir}same.xml'));\n"
         "Viewer.SetBodyColor(1, 0, 0, 1);\n"
         "Debug.GetSceneGraphReport('{dir}recoloured.xml');\n"
         "try {\n"
         "    Debug.CompareSceneGraphReport({basefile: '{dir}base.xml', highlightedfile: '{dir}recoloured.xml'});\n"
         "} catch (e) {\n"
         "    print(e.message.indexOf('Nodes have different Color. Report 1 node has Color: ') === 0);\n"
         "    print(/, the two reports don't match at Element IDs: \\d+,\\d+ in Report 2 and Report 1 respectively\\.$/\n"
         "        .test(e.message));\n"
         "}\n",
         "true true true\ntrue\nSaved report to {dir}base.xml\nSaved report to {dir}same.xml\ntrue\ntrue\ntrue\n"},
        {"files that cannot be read or written",
         "try { Debug.CompareSceneGraphReport('{dir}missing.xml', '{dir}missing.xml'); } catch (e) { print(e.message); }\n"
         "try { Debug.GetSceneGraphReport('{dir}no/such/folder/report.xml'); } catch (e) { print(e.message); }\n",
         "could not restore report\nCould not save report\n"},
    };
    for (const CommandCase& row : cases)
        RunCase(row);
}

// After Viewer.Close the host has no session: each command fails with its own text or answers
// as a missing view makes it, and a new Open gives them a session again.
TEST(DebugCommands, WithoutASession)
{
    // attempt prints '->' before a returned value and '!' before an exception's message, so the
    // output tells an answer of false from a failure: CheckCameraPosition returns, the others
    // throw. The texts are compared letter for letter, including command names spelled differently
    // from the call and the one message without the <Error: ...> wrapping. The fixtures macro must
    // be a string literal, as it is joined to its neighbours at compile time.
    RunCase({"no session",
             "Viewer.Close();\n"
             "function attempt(name, call) {\n"
             "    try { print(name, '->', JSON.stringify(call())); } catch (e) { print(name, '!', e.message); }\n"
             "}\n"
             "attempt('ClearRenderReport', function () { return Debug.ClearRenderReport(); });\n"
             "attempt('GetRendererReport', function () { return Debug.GetRendererReport(); });\n"
             "attempt('CheckRendererReport', function () { return Debug.CheckRendererReport(0,0,0,0,0,0,0,0,0,0,0,0); });\n"
             "attempt('SetRenderTimeReport', function () { return Debug.SetRenderTimeReport(true); });\n"
             "attempt('GetRenderTimeReport', function () { return Debug.GetRenderTimeReport(); });\n"
             "attempt('CheckCameraPosition', function () { return Debug.CheckCameraPosition(0,0,0,0,0,0,0,0,0); });\n"
             "attempt('testRenderPerformance', function () { return Debug.testRenderPerformance(); });\n"
             "attempt('GetSceneGraphReport', function () { return Debug.GetSceneGraphReport(); });\n"
             "print(Viewer.Open('" KOVA_INTEGRATION_FIXTURES "/cube_and_tetrahedron.obj'), Debug.ClearRenderReport());\n",
             "ClearRenderReport ! <Error: Debug.ClearRendererReport - no renderer available>\n"
             "GetRendererReport ! <Error: Debug.GetRendererReport - no renderer available>\n"
             "CheckRendererReport ! <Error: Debug.CheckRendererReport - no renderer available>\n"
             "SetRenderTimeReport ! <Error: Debug.setRenderTimeReport - no renderer available>\n"
             "GetRenderTimeReport ! <Error: Debug.getRenderTimeReport - no renderer available>\n"
             "CheckCameraPosition -> false\n"
             "testRenderPerformance ! Debug.testRenderPerformance - no camera available\n"
             "GetSceneGraphReport ! <Error: Debug.GetSceneGraphReport - no view available>\n"
             "2 Cleared!\n"});
}

} // namespace

namespace {

// The comparison's failure text keeps the low 8 bits of each character; the script reads it as
// Latin-1, so the first 256 code points arrive intact and others arrive cut.
TEST(DebugCommands, ComparisonTextBeyondAscii)
{
    ScratchDir scratch;
    // The two reports differ in nothing but the colour of element 2, so the comparison can stop at
    // no other place and the message has to name 2,2.
    const auto report = [](const char* color) {
        return QByteArray("<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <body ElementID=\"2\" Color=\"") + color +
               "\"/>\n</scene>\n";
    };
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the d would become part of \xa9.
    const QString base = scratch.Write("base.xml", report("r\xc3\xa9" "d"));          // "réd"
    const QString other = scratch.Write("other.xml", report("bl\xc3\xa9\xe2\x82\xac")); // "blé€"
    const QString script = scratch.Write(
        "case.js", ("try { Debug.CompareSceneGraphReport('" + base + "', '" + other +
                    "'); } catch (e) { print(e.message); }\n")
                       .toUtf8());
    // No scene is given, as the comparison works from the two files alone.
    const KovaRun run = RunKova({script});
    // é is U+00E9 and fits in 8 bits, so it comes back whole. The euro sign is U+20AC: its low
    // byte AC is read as U+00AC, which is printed in UTF-8 as C2 AC. The first argument is the
    // message's Report 1.
    EXPECT_EQ(run.out, "Nodes have different Color. Report 1 node has Color: r\xc3\xa9" "d. Report 2 node has Color: "
                       "bl\xc3\xa9\xc2\xac, the two reports don't match at Element IDs: 2,2 in Report 2 and Report 1 "
                       "respectively.\n1 passed, 0 failed\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

} // namespace

namespace {

// A baseline recorded again from an unchanged scene must not show up as a change.
TEST(DebugCommands, ReportsOfOneSceneSavedByTwoRunsAreTheSameBytes)
{
    ScratchDir scratch;
    // Two separate runs are needed: saving twice in one run would not show a difference that
    // arises from one process to the next, such as an order that depends on addresses.
    for (const char* name : {"first.xml", "second.xml"}) {
        const KovaRun run = RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "-e",
                                     "Debug.GetSceneGraphReport('" + scratch.Path(name) + "')"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const std::string first = scratch.Read("first.xml");
    // Two empty files would also be equal, so the size is checked first to make the comparison
    // mean something.
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(first, scratch.Read("second.xml"));
}

} // namespace

namespace {

// The saved report of the fixture scene equals a report written by hand, and each near miss of
// that hand-written report (one attribute changed, one child added) is caught with its text.
TEST(DebugCommands, SavedReportEqualsOneWrittenByHandAndNoNearMiss)
{
    ScratchDir scratch;
    QFile handWritten(Fixture("cube_and_tetrahedron_report.xml"));
    ASSERT_TRUE(handWritten.open(QIODevice::ReadOnly));
    const QByteArray expected = handWritten.readAll();
    // Each row turns the hand-written report into a variant by replacing from with to, and answer
    // is the line the comparison must print. Where a face is added, the message names element 3,
    // whose number of children differs, and not the new face 21.
    const struct {
        const char* name;
        QByteArray from;
        QByteArray to;
        const char* answer;
    } cases[] = {
        {"as written", "", "", "true"},
        {"one colour", "Color=\"0.25 0.65 0.3\"", "Color=\"0.25 0.65 0.35\"",
         "Nodes have different Color. Report 1 node has Color: 0.25 0.65 0.35. Report 2 node has Color: 0.25 0.65 "
         "0.3, the two reports don't match at Element IDs: 10,10 in Report 2 and Report 1 respectively."},
        {"one type", "<face ElementID=\"13\" Type=\"Triangle\"/>", "<face ElementID=\"13\" Type=\"Quad\"/>",
         "Nodes have different values for Type Attribute. Report 1 node has Type: Quad. Report 2 node has Type: "
         "Triangle, the two reports don't match at Element IDs: 13,13 in Report 2 and Report 1 respectively."},
        {"one child more", "  <face ElementID=\"9\" Type=\"Quad\"/>\n",
         "  <face ElementID=\"9\" Type=\"Quad\"/>\n  <face ElementID=\"21\" Type=\"Quad\"/>\n",
         "Nodes have different number of children, the two reports don't match at Element IDs: 3,3 in Report 2 and "
         "Report 1 respectively."},
        {"one element name", "<camera ElementID=\"2\" Type=\"Camera\"/>", "<eye ElementID=\"2\" Type=\"Camera\"/>",
         "Nodes are of different types. Report 1 node is of type eye. Report 2 node is of type camera, the two "
         "reports don't match at Element IDs: 2,2 in Report 2 and Report 1 respectively."},
    };
    // The save comes first in the script because every comparison after it reads saved.xml. Its
    // answer is not printed, so it adds no line to the output and line N stays the answer of case
    // N.
    QString script = "Debug.GetSceneGraphReport('" + scratch.Path("saved.xml") + "');\n";
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        QByteArray variant = expected;
        if (!cases[index].from.isEmpty()) {
            // replace changes every match, so the text must occur exactly once. With no match the
            // variant would equal the original, and with two the difference could be found at
            // another element than the one expected.
            ASSERT_EQ(variant.count(cases[index].from), 1) << cases[index].name;
            variant.replace(cases[index].from, cases[index].to);
        }
        const QString path = scratch.Write(QStringLiteral("expected%1.xml").arg(index), variant);
        // The variant is passed first and is therefore Report 1, the saved file Report 2; swapping
        // them would swap the values in the expected messages. Each case has its own try, so it
        // prints one line whether it matches or not, and a mismatch does not end the script.
        script += "try { print(Debug.CompareSceneGraphReport('" + path + "', '" + scratch.Path("saved.xml") +
                  "')); } catch (e) { print(e.message); }\n";
    }
    const KovaRun run = RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "-e", script});
    const QStringList lines = Lines(run.out);
    // Five cases and the closing summary make six lines. This is an ASSERT because the loop below
    // indexes lines by case number and would run past the end of a shorter output.
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(cases)) + 1) << run.out << run.err;
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(lines[static_cast<int>(index)].toStdString(), cases[index].answer) << cases[index].name;
    // The near misses throw inside the script but are caught there, so the run as a whole still
    // has to succeed.
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

} // namespace
