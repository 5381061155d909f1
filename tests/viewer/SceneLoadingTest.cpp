// Scenes: what a mesh file or the demo scene becomes (bodies, their topology and numbering),
// and what a failed load leaves behind.

#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using KovaViewer::ViewerSession;
using namespace KovaViewerTest;

// The four counts of a scene as one value, so that a single comparison covers them and a failure
// shows them together.
struct Topology {
    int bodies, faces, edges, vertices;
};

// GoogleTest prints a value with the operator<< it finds through the type's namespace, so this has
// to stay next to Topology. Without it a failed comparison would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Topology& t)
{
    return out << t.bodies << " bodies, " << t.faces << " faces, " << t.edges << " edges, " << t.vertices
               << " vertices";
}

// EXPECT_EQ on two Topology values needs this operator.
bool operator==(const Topology& a, const Topology& b)
{
    return a.bodies == b.bodies && a.faces == b.faces && a.edges == b.edges && a.vertices == b.vertices;
}

// Everything a first counted frame draws is new, so its counters are the scene's topology.
Topology CountedTopology(ViewerSession& session)
{
    // The order matters: counting is switched on, the counters are cleared, and just one frame is
    // drawn before they are read. Without the clearing, a second call on the same session could
    // include what earlier frames counted. The mode stays on afterwards.
    session.SetRenderReportMode(true);
    ReportProviderOf(session).ClearReport();
    session.Display();
    const auto report = ReportOf(session);
    // Filled by position, so the order must follow the fields of Topology: bodies, faces, edges,
    // vertices.
    return {report.newBodies, report.newFaces, report.newEdges, report.newVertices};
}

// The expected counts are sums over the bodies, with an edge shared by two faces of a body counted
// once. For cube_tetra.obj that is 6 + 4 faces, 12 + 6 edges and 8 + 4 vertices. In groups.obj the
// pentagon has 5 edges and 5 vertices; the two triangles share one edge, which leaves them 5 edges
// and 4 vertices, so 10 and 9 in total.
TEST(SceneLoading, TopologyOfEachFileFormat)
{
    const struct {
        const char* file;
        Topology expected;
    } rows[] = {
        // A cube of six quads and a tetrahedron, as two OBJ objects.
        {"cube_tetra.obj", {2, 10, 18, 12}},
        // A pentagon and two triangles sharing an edge, as two OBJ groups.
        {"groups.obj", {2, 3, 10, 9}},
        // STL repeats every corner per facet; positions are merged.
        {"tetra.stl", {1, 4, 6, 4}},
        {"pyramid.ply", {1, 5, 8, 5}},
        {"pyramid_binary.ply", {1, 5, 8, 5}},
        {"cube.off", {1, 6, 12, 8}},
        // One mesh placed by two nodes: two bodies of two triangles each.
        {"squares.gltf", {2, 4, 10, 8}},
    };
    // One session serves all rows, so the test also shows that a load replaces the scene before
    // it: bodies left over from the previous row would raise the counts.
    auto session = ViewerSession::Create(64, 48);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        session->LoadScene(Fixture(row.file));
        EXPECT_EQ(CountedTopology(*session), row.expected);
        // The renderer's count is checked against the session's own, which does not depend on a
        // frame being drawn.
        EXPECT_EQ(session->BodyCount(), static_cast<std::size_t>(row.expected.bodies));
    }
}

// Checks the numbers written as attributes against the elements actually present, body by body, so
// that two bodies with swapped or merged topology would be noticed even though the totals of the
// scene still agree.
TEST(SceneLoading, BodiesAreNumberedInFileOrderWithTheirOwnTopology)
{
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(Fixture("cube_tetra.obj"));
    EXPECT_EQ(session->BodyIds(), (std::vector<std::uint64_t>{1, 2}));

    RecordingReport report;
    ASSERT_TRUE(session->GetView()->FillReport(&report));
    const auto bodies = report.Root().ChildrenNamed("body");
    // Fatal, because the loop below indexes both bodies.
    ASSERT_EQ(bodies.size(), 2u);
    const struct {
        const wchar_t* name;
        const wchar_t* id;
        const wchar_t* faces;
        const wchar_t* edges;
        const wchar_t* vertices;
        const wchar_t* faceType;
    } expected[] = {{L"cube", L"1", L"6", L"12", L"8", L"Quad"}, {L"tetra", L"2", L"4", L"6", L"4", L"Triangle"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const RecordedElement& body = *bodies[i];
        EXPECT_EQ(body.Attribute("Name"), expected[i].name);
        EXPECT_EQ(body.Attribute("Id"), expected[i].id);
        EXPECT_EQ(body.Attribute("Faces"), expected[i].faces);
        EXPECT_EQ(body.Attribute("Edges"), expected[i].edges);
        EXPECT_EQ(body.Attribute("Vertices"), expected[i].vertices);
        const auto faces = body.ChildrenNamed("face");
        // The "Faces" attribute was compared with the same text above, so this ties the number a
        // body states to the face elements it really has.
        ASSERT_EQ(std::to_wstring(faces.size()), expected[i].faces);
        for (std::size_t f = 0; f < faces.size(); ++f) {
            EXPECT_EQ(faces[f]->Attribute("Type"), expected[i].faceType);
            // Faces are numbered from 1 within their body: index 0 has the id "1", and the second
            // body starts at 1 again.
            EXPECT_EQ(faces[f]->Attribute("Id"), std::to_wstring(f + 1));
        }
    }
}

TEST(SceneLoading, PolygonsStayAsTheFileGivesThem)
{
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(Fixture("groups.obj"));
    RecordingReport report;
    session->GetView()->FillReport(&report);
    const auto bodies = report.Root().ChildrenNamed("body");
    ASSERT_EQ(bodies.size(), 2u);
    const auto plate = bodies[0]->ChildrenNamed("face");
    // One face with five corners; a pentagon split into triangles would give three faces here.
    ASSERT_EQ(plate.size(), 1u);
    EXPECT_EQ(plate[0]->Attribute("Type"), L"Polygon");
    EXPECT_EQ(plate[0]->Attribute("Corners"), L"5");
    EXPECT_EQ(bodies[1]->Attribute("Name"), L"pair");
}

// A new session holds the demo scene without any load call, which is why the first checks can run
// right after Create.
TEST(SceneLoading, DemoSceneHoldsDistinctBodiesInDistinctColours)
{
    auto session = ViewerSession::Create(64, 48);
    EXPECT_EQ(session->BodyIds(), (std::vector<std::uint64_t>{1, 2, 3}));
    RecordingReport report;
    session->GetView()->FillReport(&report);
    const auto bodies = report.Root().ChildrenNamed("body");
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]->Attribute("Name"), L"box");
    EXPECT_EQ(bodies[1]->Attribute("Name"), L"cylinder");
    EXPECT_EQ(bodies[2]->Attribute("Name"), L"sphere");
    // Three bodies make three pairs, and inequality does not carry over from two of them to the
    // third, so each pair is compared.
    EXPECT_NE(bodies[0]->Attribute("Color"), bodies[1]->Attribute("Color"));
    EXPECT_NE(bodies[1]->Attribute("Color"), bodies[2]->Attribute("Color"));
    EXPECT_NE(bodies[0]->Attribute("Color"), bodies[2]->Attribute("Color"));
    EXPECT_EQ(bodies[0]->Attribute("Faces"), L"6");

    // Back to the demo scene after a file.
    session->LoadScene(Fixture("tetra.stl"));
    // Three bodies and not four: the demo scene replaces the loaded tetrahedron instead of being
    // added to it.
    session->LoadDemoScene();
    EXPECT_EQ(session->BodyCount(), 3u);
}

TEST(SceneLoading, MaterialColourOfTheFileIsKept)
{
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(Fixture("painted.obj"));
    RecordingReport report;
    session->GetView()->FillReport(&report);
    const auto bodies = report.Root().ChildrenNamed("body");
    ASSERT_EQ(bodies.size(), 1u);
    // The text is the short decimal form, although 0.1, 0.2 and 0.9 have no exact binary value.
    EXPECT_EQ(bodies[0]->Attribute("Color"), L"0.1 0.2 0.9");
}

// An id stays with its body for the life of the scene. After body 1 is gone its id is refused by
// each call that takes one, and body 2 does not move up into its place.
TEST(SceneLoading, RemovingABodyRenumbersNothing)
{
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(Fixture("cube_tetra.obj"));
    EXPECT_TRUE(session->RemoveBody(1));
    EXPECT_EQ(session->BodyIds(), (std::vector<std::uint64_t>{2}));
    // Removing the same body twice answers false the second time and leaves the scene as it is.
    EXPECT_FALSE(session->RemoveBody(1));
    EXPECT_FALSE(session->SetBodyVisible(1, false));
    EXPECT_FALSE(session->SetBodyColor(1, 1, 0, 0));
    EXPECT_TRUE(session->SetBodyColor(2, 1, 0, 0));
    // The tetrahedron is still body 2 with its own cells.
    session->Highlight(ZELVizCore::EntityId(2, ZELVizCore::EntityType::Edge, 6));
    // An id that names no entity would leave no highlight, so a value here means that edge 6, the
    // last of a tetrahedron, was found in body 2.
    ASSERT_TRUE(session->GetHighlight().has_value());
    EXPECT_EQ(session->GetHighlight()->GetBody(), 2u);
    // What is left of 2 bodies, 10 faces, 18 edges and 12 vertices once the cube's 1, 6, 12 and 8
    // are taken away.
    EXPECT_EQ(CountedTopology(*session), (Topology{1, 4, 6, 4}));
}

// The numbering belongs to the scene and not to the session: the second load gives 1 and 2 again
// instead of 3 and 4.
TEST(SceneLoading, ANewSceneIsNumberedFromOne)
{
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(Fixture("cube_tetra.obj"));
    session->LoadScene(Fixture("squares.gltf"));
    EXPECT_EQ(session->BodyIds(), (std::vector<std::uint64_t>{1, 2}));
    session->LoadScene(Fixture("pyramid.ply"));
    EXPECT_EQ(session->BodyIds(), (std::vector<std::uint64_t>{1}));
}

TEST(SceneLoading, FailedLoadNamesFileAndReasonAndKeepsTheScene)
{
    const struct {
        const char* file;
        // A part of the message that has to appear somewhere after the prefix with the path; the
        // text around it is left open.
        const char* reason;
    } rows[] = {
        {"no_such_file.obj", "No such file or directory"},
        {"truncated.gltf", "No suitable reader"},
        {"words.obj", "the file holds no mesh"},
        {"empty.stl", "the file holds no polygon"},
        // What Assimp hands over is checked before bodies are built from it.
        {"bad_index.ply", "face 1 of mesh '' names vertex 7 of 5"},
        {"cr_only_bad_index.ply", "face 1 of mesh '' names vertex 9 of 3"},
        {"bad_header.ply", "Invalid .ply file"},
        {"nonfinite.obj", "vertex 3 of body 'spike' has a non-finite coordinate"},
        // Counts the file cannot hold, refused before anything parses it. Assimp would pad the
        // missing entries, allocate for all of them, or read past its data.
        {"truncated.off", "the OFF header declares 8 vertices and 6 faces, more than the 10 bytes after it can hold"},
        {"lying_counts.off", "the OFF header declares 3 vertices and 200000000 faces"},
        {"huge_count.ply", "the PLY header declares 2147483648 items of element 'vertex'"},
        {"upper_huge_count.ply", "the PLY header declares 300000000 items of element 'face'"},
        {"twice_declared.ply", "the PLY header declares 3 items of element 'vertex'"},
        {"huge_list.ply", "a PLY list of element 'face' declares 4000000000 items"},
        {"cr_only_huge_list.ply", "a PLY list of element 'face' declares 200 items"},
        // Assimp would read its last line for ever.
        {"no_end_header.ply", "the PLY header has no end_header line"},
    };
    auto session = ViewerSession::Create(64, 48);
    session->LoadScene(Fixture("cube_tetra.obj"));
    // The two edits make the scene differ from a fresh load of the file, so a failed load that
    // restored the scene by reading it again would be found out by the checks at the end of the
    // loop.
    session->RemoveBody(1);
    session->SetBodyColor(2, 0.5f, 0.25f, 1.0f);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = Fixture(row.file);
        try {
            session->LoadScene(path);
            // Reached only when the load returns normally. The failure is not fatal, so the state
            // of the scene is still checked for this row.
            ADD_FAILURE() << "the load did not fail";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(message.rfind("cannot load scene '" + path + "': ", 0), 0u) << message;
            EXPECT_NE(message.find(row.reason), std::string::npos) << message;
            // The message has to fit on one line, even where the reason comes from a library.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        // The scene as it was, edits included.
        EXPECT_EQ(session->BodyIds(), (std::vector<std::uint64_t>{2}));
        // Checked after each row and not once at the end, so that the trace names the file whose
        // load disturbed the scene.
        RecordingReport report;
        session->GetView()->FillReport(&report);
        const auto bodies = report.Root().ChildrenNamed("body");
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0]->Attribute("Name"), L"tetra");
        EXPECT_EQ(bodies[0]->Attribute("Color"), L"0.5 0.25 1");
    }
}

} // namespace
