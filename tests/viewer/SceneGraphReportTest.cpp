// The scene graph a view writes into a report: its shape, and which changes of the session
// make two reports compare unequal.

#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "report/QtXmlReportFactory.h"

namespace {

using KovaViewer::ViewerSession;
using namespace KovaViewerTest;

// The root's direct children are compared as one ordered list, so a missing, extra or misplaced
// element fails the same check. The attributes are then read from the recorded tree, without any
// XML in between.
TEST(SceneGraphReport, WritesBodiesWithFacesThenLightsAndViewObjects)
{
    auto session = ViewerSession::Create(32, 24);
    session->LoadScene(Fixture("cube_tetra.obj"));
    RecordingReport report;
    // Fatal on failure, because everything below reads the tree that this call fills.
    ASSERT_TRUE(session->GetView()->FillReport(&report));
    EXPECT_TRUE(report.Ended());
    const RecordedElement& root = report.Root();
    EXPECT_EQ(root.name, "scene");

    std::vector<std::string> order;
    for (const RecordedElement& child : root.children)
        order.push_back(child.name);
    // The subtrees a comparison skips come last, so what they hold cannot shift the ids of
    // the bodies.
    EXPECT_EQ(order, (std::vector<std::string>{"camera", "body", "body", "lights", "view_objects"}));

    for (const RecordedElement* body : root.ChildrenNamed("body")) {
        EXPECT_EQ(body->Attribute("Type"), L"Body");
        EXPECT_NE(body->Attribute("Color"), L"<none>");
    }
    // The lookup goes by the "Name" attribute and not by the element name: the element is called
    // "lights", its "Name" is "kovalights".
    const RecordedElement* lights = root.ChildWithName(L"kovalights");
    ASSERT_NE(lights, nullptr);
    EXPECT_FALSE(lights->ChildrenNamed("light").empty());
    const RecordedElement* viewObjects = root.ChildWithName(L"view_objects");
    ASSERT_NE(viewObjects, nullptr);
    EXPECT_EQ(viewObjects->Attribute("Enabled"), L"true");
    EXPECT_EQ(viewObjects->children.size(), 2u);

    // A null report is refused with false.
    EXPECT_FALSE(session->GetView()->FillReport(nullptr));
}

// No scene is loaded, so the session still holds the three bodies it is created with. Body 2 is
// the second body element, index 1 in the lists below.
TEST(SceneGraphReport, ColourTextFollowsTheBodyColour)
{
    auto session = ViewerSession::Create(32, 24);
    // Quarters and halves are exact in binary, so the expected text needs no rounding. The 1 also
    // shows that whole numbers are written without decimals.
    session->SetBodyColor(2, 0.25f, 0.5f, 1.0f);
    RecordingReport before;
    session->GetView()->FillReport(&before);
    session->SetBodyColor(2, 0.25f, 0.5f, 0.75f);
    RecordingReport after;
    session->GetView()->FillReport(&after);
    const auto bodiesBefore = before.Root().ChildrenNamed("body");
    const auto bodiesAfter = after.Root().ChildrenNamed("body");
    ASSERT_EQ(bodiesBefore.size(), 3u);
    ASSERT_EQ(bodiesAfter.size(), 3u);
    EXPECT_EQ(bodiesBefore[1]->Attribute("Color"), L"0.25 0.5 1");
    EXPECT_EQ(bodiesAfter[1]->Attribute("Color"), L"0.25 0.5 0.75");
    // Body 1 was not touched, so a colour change must not leak into its text.
    EXPECT_EQ(bodiesBefore[0]->Attribute("Color"), bodiesAfter[0]->Attribute("Color"));
}


// Writes the session's scene graph to an XML file and reads it back, as the report commands
// do before comparing.
std::unique_ptr<ZELVizCore::AReport> SavedAndRestored(ViewerSession& session)
{
    Kova::DebugScriptCommands::QtXmlReportFactory factory;
    std::unique_ptr<ZELVizCore::AReport> written(factory.Create());
    EXPECT_TRUE(session.GetView()->FillReport(written.get()));
    const ScratchFolder scratch;
    const std::string path = scratch.Path("scene.xml");
    // Widens the path one char at a time, which gives the same path as long as it is plain ASCII.
    const std::wstring widePath(path.begin(), path.end());
    EXPECT_TRUE(written->SaveTo(widePath));
    std::unique_ptr<ZELVizCore::AReport> restored(factory.Create());
    // The file must be read before the function returns, since the scratch folder is deleted then.
    // The result of the call is not looked at here; callers check IsDefined on the report they
    // get.
    restored->Restore(widePath);
    return restored;
}

TEST(SceneGraphReport, ComparisonSeesModelChangesAndNothingElse)
{
    const struct {
        const char* change;
        std::function<void(ViewerSession&)> apply;
        // What Compare has to answer for the reports taken before and after the change.
        bool equal;
    } rows[] = {
        {"nothing", [](ViewerSession&) {}, true},
        {"a frame drawn", [](ViewerSession& s) { s.Display(); }, true},
        {"view objects off", [](ViewerSession& s) { s.SetViewObjectsEnabled(false); }, true},
        {"camera moved",
         [](ViewerSession& s) { s.SetCameraVectors({{{9, 9, 9}}, {{1, 1, 1}}, {{0, 0, 1}}}); }, true},
        {"camera flag off", [](ViewerSession& s) { s.SetCameraFlag(false); }, true},
        {"highlight", [](ViewerSession& s) { s.Highlight(ZELVizCore::EntityId(1, ZELVizCore::EntityType::Body, 0)); },
         true},
        {"body hidden", [](ViewerSession& s) { s.SetBodyVisible(1, false); }, true},
        {"body colour", [](ViewerSession& s) { s.SetBodyColor(2, 0.1f, 0.1f, 0.1f); }, false},
        {"body removed", [](ViewerSession& s) { s.RemoveBody(2); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        // Each row starts from a new session, so a change such as a removed body cannot carry over
        // into the next row.
        auto session = ViewerSession::Create(32, 24);
        session->LoadScene(Fixture("cube_tetra.obj"));
        // Taken before the change is applied; both reports go through a file, so both have had the
        // same treatment when they are compared.
        const auto base = SavedAndRestored(*session);
        row.apply(*session);
        const auto changed = SavedAndRestored(*session);
        ASSERT_TRUE(base->IsDefined());
        ASSERT_TRUE(changed->IsDefined());
        std::wstring message;
        std::string ids;
        // The message is narrowed char by char, only to be shown when the row fails.
        EXPECT_EQ(changed->Compare(*base, message, ids), row.equal) << std::string(message.begin(), message.end());
    }
}

TEST(SceneGraphReport, ComparisonSeesADifferentNumberOfFaces)
{
    // One body each: a cube of six faces, then a tetrahedron of four.
    auto session = ViewerSession::Create(32, 24);
    session->LoadScene(Fixture("cube.off"));
    // The report is independent of the session, so it still describes the cube after the next load
    // replaces the scene.
    const auto cube = SavedAndRestored(*session);
    session->LoadScene(Fixture("tetra.stl"));
    const auto tetra = SavedAndRestored(*session);
    std::wstring message;
    std::string ids;
    EXPECT_FALSE(tetra->Compare(*cube, message, ids));
    // Both scenes have one body, so the roots match in their number of bodies. The difference is
    // found one level down, where six face elements meet four.
    EXPECT_EQ(message, L"Nodes have different number of children");
}


} // namespace
