// The twelve Debug commands through kova-script against the real viewer, on a scene whose
// counts are known: a cube (6 quads, 12 edges, 8 vertices) and a tetrahedron (4 triangles,
// 6 edges, 4 vertices). Each case is a script whose whole output is compared.

#include "KovaScriptProcess.h"

#include <QDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace {

// The renderer report text that GetRendererReport prints, for counts in its own order: new,
// deleted, unchanged, each as bodies, faces, edges, vertices.
std::string ReportText(const std::array<int, 12>& c)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Renderer Report\nNB = %d\tNF = %d\tNE = %d\tNV = %d\nDB = %d\tDF = %d\tDE = %d\tDV = %d\n"
                  "UB = %d\tUF = %d\tUE = %d\tUV = %d\n",
                  c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
    return text;
}

struct CommandCase {
    const char* name;
    const char* script;          // {dir} stands for a scratch folder
    std::string out;             // before the closing line; {dir} as in the script
};

void RunCase(const CommandCase& row)
{
    SCOPED_TRACE(row.name);
    ScratchDir scratch;
    const QString dir = QDir(scratch.Path(".")).absolutePath() + "/";
    QString script = QString::fromUtf8(row.script);
    script.replace("{dir}", dir);
    QString out = QString::fromStdString(row.out);
    out.replace("{dir}", dir);
    const QString path = scratch.Write("case.js", script.toUtf8());
    const KovaRun run = RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "--size", "64x48", path});
    EXPECT_EQ(run.out, out.toStdString() + "1 passed, 0 failed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

const std::array<int, 12> FirstFrame = {2, 10, 18, 12, 0, 0, 0, 0, 0, 0, 0, 0};
const std::array<int, 12> SameFrame = {0, 0, 0, 0, 0, 0, 0, 0, 2, 10, 18, 12};
const std::array<int, 12> TetrahedronHidden = {0, 0, 0, 0, 1, 4, 6, 4, 1, 6, 12, 8};

TEST(DebugCommands, RendererReport)
{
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
         "true\nCleared!\n" + ReportText(FirstFrame) + "[2,10,18,12,0,0,0,0,0,0,0,0]\n" + ReportText(SameFrame) +
             "[0,0,0,0,0,0,0,0,2,10,18,12]\n" + ReportText(TetrahedronHidden) + "[0,0,0,0,1,4,6,4,1,6,12,8]\n"},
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
         ReportText(FirstFrame) + "true\ntrue\n"},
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
    for (const CommandCase& row : cases)
        RunCase(row);
}

TEST(DebugCommands, CameraAndRenderPerformance)
{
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
    const auto report = [](const char* color) {
        return QByteArray("<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <body ElementID=\"2\" Color=\"") + color +
               "\"/>\n</scene>\n";
    };
    const QString base = scratch.Write("base.xml", report("r\xc3\xa9" "d"));          // "réd"
    const QString other = scratch.Write("other.xml", report("bl\xc3\xa9\xe2\x82\xac")); // "blé€"
    const QString script = scratch.Write(
        "case.js", ("try { Debug.CompareSceneGraphReport('" + base + "', '" + other +
                    "'); } catch (e) { print(e.message); }\n")
                       .toUtf8());
    const KovaRun run = RunKova({script});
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
    for (const char* name : {"first.xml", "second.xml"}) {
        const KovaRun run = RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "-e",
                                     "Debug.GetSceneGraphReport('" + scratch.Path(name) + "')"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const std::string first = scratch.Read("first.xml");
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(first, scratch.Read("second.xml"));
}

} // namespace
