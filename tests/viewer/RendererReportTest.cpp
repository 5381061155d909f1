// The renderer report of the real viewer: what each frame counts as new, unchanged or deleted,
// against the previous counted frame.

#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using KovaViewer::ViewerSession;
using namespace KovaViewerTest;

// The counters as one line: "new b/f/e/v unchanged b/f/e/v deleted b/f/e/v".
std::string Text(const ZELVizCore::RendererReport& r)
{
    char text[160];
    std::snprintf(text, sizeof text, "new %d/%d/%d/%d unchanged %d/%d/%d/%d deleted %d/%d/%d/%d", r.newBodies,
                  r.newFaces, r.newEdges, r.newVertices, r.unchangedBodies, r.unchangedFaces, r.unchangedEdges,
                  r.unchangedVertices, r.deletedBodies, r.deletedFaces, r.deletedEdges, r.deletedVertices);
    return text;
}

// A cube (body 1: 6 faces, 12 edges, 8 vertices) and a tetrahedron (body 2: 4, 6, 4).
class RendererReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = ViewerSession::Create(64, 48);
        session->LoadScene(Fixture("cube_tetra.obj"));
    }

    std::string Counted() { return Text(ReportOf(*session)); }
    std::string Frame()
    {
        session->Display();
        return Counted();
    }

    std::shared_ptr<ViewerSession> session;
};

const char* const kAllNew = "new 2/10/18/12 unchanged 0/0/0/0 deleted 0/0/0/0";
const char* const kAllUnchanged = "new 0/0/0/0 unchanged 2/10/18/12 deleted 0/0/0/0";
const char* const kNothing = "new 0/0/0/0 unchanged 0/0/0/0 deleted 0/0/0/0";

TEST_F(RendererReportTest, NewSessionCountsNothingUntilTheModeIsOn)
{
    EXPECT_EQ(Counted(), kNothing);
    EXPECT_EQ(Frame(), kNothing);
    EXPECT_TRUE(session->SetRenderReportMode(true));
    // Frames drawn while the mode was off left no previous frame behind.
    EXPECT_EQ(Frame(), kAllNew);
}

TEST_F(RendererReportTest, FirstFrameIsAllNewAndTheNextAllUnchanged)
{
    session->SetRenderReportMode(true);
    EXPECT_EQ(Frame(), kAllNew);
    EXPECT_EQ(Frame(), kAllUnchanged);
    // View objects, the highlight and the camera are not model entities.
    session->SetViewObjectsEnabled(false);
    session->Highlight(ZELVizCore::EntityId(1, ZELVizCore::EntityType::Face, 2));
    auto camera = session->GetCameraVectors();
    camera.position[0] += 3;
    session->SetCameraVectors(camera);
    EXPECT_EQ(Frame(), kAllUnchanged);
}

TEST_F(RendererReportTest, HiddenAndRemovedBodiesCountAsDeleted)
{
    session->SetRenderReportMode(true);
    Frame();
    session->SetBodyVisible(2, false);
    EXPECT_EQ(Frame(), "new 0/0/0/0 unchanged 1/6/12/8 deleted 1/4/6/4");
    // Deleted once: the frame after that has nothing of it left to compare.
    EXPECT_EQ(Frame(), "new 0/0/0/0 unchanged 1/6/12/8 deleted 0/0/0/0");
    session->SetBodyVisible(2, true);
    EXPECT_EQ(Frame(), "new 1/4/6/4 unchanged 1/6/12/8 deleted 0/0/0/0");
    session->RemoveBody(1);
    EXPECT_EQ(Frame(), "new 0/0/0/0 unchanged 1/4/6/4 deleted 1/6/12/8");
}

TEST_F(RendererReportTest, ClearForgetsThePreviousFrame)
{
    session->SetRenderReportMode(true);
    Frame();
    Frame();
    ReportProviderOf(*session).ClearReport();
    EXPECT_EQ(Counted(), kNothing);
    EXPECT_EQ(Frame(), kAllNew);
    // A hidden body after a clear is simply not drawn: nothing to delete.
    ReportProviderOf(*session).ClearReport();
    session->SetBodyVisible(1, false);
    EXPECT_EQ(Frame(), "new 1/4/6/4 unchanged 0/0/0/0 deleted 0/0/0/0");
}

TEST_F(RendererReportTest, FramesWhileTheModeIsOffAreNotCounted)
{
    session->SetRenderReportMode(true);
    Frame();
    EXPECT_FALSE(session->SetRenderReportMode(false));
    session->SetBodyVisible(2, false);
    EXPECT_EQ(Frame(), kAllNew) << "a frame with the mode off changed the counters";
    EXPECT_EQ(Frame(), kAllNew);
    session->SetRenderReportMode(true);
    // Compared with the last counted frame, which still showed the tetrahedron.
    EXPECT_EQ(Frame(), "new 0/0/0/0 unchanged 1/6/12/8 deleted 1/4/6/4");
}

TEST_F(RendererReportTest, ANewSceneIsAllNewAndTheOldOneAllDeleted)
{
    session->SetRenderReportMode(true);
    Frame();
    session->LoadScene(Fixture("tetra.stl"));
    // Body 1 of the new scene is not the cube of the old one.
    EXPECT_EQ(Frame(), "new 1/4/6/4 unchanged 0/0/0/0 deleted 2/10/18/12");
}

TEST_F(RendererReportTest, SessionsCountIndependently)
{
    // The demo scene: a box (6, 12, 8), a 24-sided cylinder (26, 72, 48) and a sphere of 16
    // slices and 8 stacks (128, 240, 114).
    auto other = ViewerSession::Create(32, 32);
    session->SetRenderReportMode(true);
    other->SetRenderReportMode(true);
    Frame();
    other->Display();
    EXPECT_EQ(Frame(), kAllUnchanged);
    EXPECT_EQ(Text(ReportOf(*other)), "new 3/160/324/170 unchanged 0/0/0/0 deleted 0/0/0/0");
}

} // namespace
