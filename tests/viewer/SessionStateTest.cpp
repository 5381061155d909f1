// The session's settings and the objects it hands to the commands: camera, view objects,
// tree view, highlight.

#include "ViewerTestSupport.h"

#include "KovaCore/Camera.h"
#include "KovaCore/Session.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KovaViewer::CameraVectors;
using KovaViewer::ViewerSession;
using ZELVizCore::EntityId;
using ZELVizCore::EntityType;
using namespace KovaViewerTest;

// The camera is reached by a cast to a separate interface, the way a caller that only knows the
// view has to do it. The answer is null when the view does not offer that interface.
KovaCore::Camera* CameraOf(ViewerSession& session)
{
    auto* provider = dynamic_cast<KovaCore::ICameraProvider*>(session.GetView());
    return provider ? provider->GetCamera() : nullptr;
}

// Goes through the session manager and the abstract session, and asks for each capability by
// dynamic_cast. A class that stopped implementing one of these interfaces would still compile
// here, and only the null pointer would show it.
TEST(SessionState, ViewAndRendererOfferEveryCapability)
{
    auto session = ViewerSession::Create(32, 24);
    // The manager is shared by the whole process, so the test takes its session out again at the
    // end; otherwise later tests would find it as the current one.
    KovaCore::SessionMgr::Instance().SetCurrentSession(session);
    KovaCore::ASession* current = KovaCore::SessionMgr::Instance().GetCurrentSession();
    ASSERT_EQ(current, session.get());
    ZELVizCore::IView3D* view = current->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(CameraOf(*session), nullptr);
    auto* objects = dynamic_cast<KovaCore::IViewObjectProvider*>(view);
    ASSERT_NE(objects, nullptr);
    EXPECT_NE(objects->GetViewObjectSettings(), nullptr);
    KovaCore::IContentRenderer* renderer = current->GetContentRenderer();
    EXPECT_NE(dynamic_cast<ZELVizCore::IRendererReportProvider*>(renderer), nullptr);
    EXPECT_NE(dynamic_cast<ZELVizCore::IRenderTimeReportProvider*>(renderer), nullptr);
    KovaCore::SessionMgr::Instance().ClearCurrentSession();
    EXPECT_EQ(KovaCore::SessionMgr::Instance().GetCurrentSession(), nullptr);
}

// Whatever goes in has to come out bit for bit, through the camera object and through the session
// alike. That is why the values are compared with EXPECT_EQ and without a tolerance.
TEST(SessionState, CameraStoresItsVectorsExactlyAsSet)
{
    auto session = ViewerSession::Create(32, 24);
    KovaCore::Camera* camera = CameraOf(*session);
    ASSERT_NE(camera, nullptr);
    // Neither normalised nor orthogonal to the line of sight, with values that any float
    // arithmetic on the way would disturb.
    const float position[3] = {0.1f, -12345.678f, 3.3333333f};
    const float target[3] = {1e-7f, 0.3f, -0.7f};
    const float up[3] = {0.0f, 2.5f, 0.9f};
    camera->SetVectors(position, target, up);
    float p[3], t[3], u[3];
    camera->GetVectors(p, t, u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i], position[i]);
        EXPECT_EQ(t[i], target[i]);
        EXPECT_EQ(u[i], up[i]);
    }
    // Set through the camera and read through the session: both have to see the same stored
    // vectors.
    const CameraVectors seen = session->GetCameraVectors();
    EXPECT_EQ(seen.position, (std::array<float, 3>{{position[0], position[1], position[2]}}));
    EXPECT_EQ(seen.up, (std::array<float, 3>{{up[0], up[1], up[2]}}));

    // Drawing (and a transition in progress) changes nothing of what is stored.
    session->Display();
    camera->GetVectors(p, t, u);
    EXPECT_EQ(p[1], position[1]);

    // Now the other way round, set through the session and read through the camera. The up vector
    // has length 3, so normalising it would turn the 3 into 1.
    const CameraVectors direct{{{4, 5, 6}}, {{0, 0, 0.5f}}, {{0, 0, 3}}};
    session->SetCameraVectors(direct);
    camera->GetVectors(p, t, u);
    EXPECT_EQ(u[2], 3.0f);
    EXPECT_EQ(t[2], 0.5f);
}

TEST(SessionState, AfterALoadTheCameraFramesTheWholeScene)
{
    auto session = ViewerSession::Create(160, 120);
    // Puts the camera far away from the scene and looking elsewhere, so a good view afterwards can
    // only come from the load.
    session->SetCameraVectors({{{50, 50, 50}}, {{40, 40, 40}}, {{1, 0, 0}}});
    session->LoadScene(Fixture("cube_tetra.obj"));
    // The scene spans (0, 0, 0) to (4, 1, 1).
    const CameraVectors camera = session->GetCameraVectors();
    // The middle of the box from (0, 0, 0) to (4, 1, 1).
    EXPECT_EQ(camera.target, (std::array<float, 3>{{2.0f, 0.5f, 0.5f}}));
    // Half the diagonal of the box, from half extents of 2, 0.5 and 0.5: the root of 4.5, about
    // 2.12. A camera farther than this from the centre stands outside the sphere around the scene.
    const float radius = std::sqrt(4.0f + 0.25f + 0.25f);
    float distance = 0;
    for (int i = 0; i < 3; ++i)
        distance += (camera.position[i] - camera.target[i]) * (camera.position[i] - camera.target[i]);
    EXPECT_GT(std::sqrt(distance), radius);

    // Everything in view and nothing cut off: the frame's border is all background.
    session->SetViewObjectsEnabled(false);
    // The view objects are off by now, so they cannot account for any pixel counted below.
    const Picture picture = DrawAndRead(*session, "framed");
    // At least a twentieth of the frame, 960 of 19200 pixels, has to be covered; otherwise an
    // empty picture would pass the border check below.
    EXPECT_GT(NonBackgroundPixels(picture), 160u * 120u / 20);
    // The corners are visited by both loops and counted twice, which does not matter because the
    // expected number is zero.
    std::size_t onBorder = 0;
    for (int x = 0; x < picture.width; ++x)
        onBorder += !IsBackground(picture.At(x, 0)) + !IsBackground(picture.At(x, picture.height - 1));
    for (int y = 0; y < picture.height; ++y)
        onBorder += !IsBackground(picture.At(0, y)) + !IsBackground(picture.At(picture.width - 1, y));
    EXPECT_EQ(onBorder, 0u);
}

// Camera flag and view objects are each set on one side and read on the other, in both directions,
// so a copy kept by either side would show.
TEST(SessionState, CameraFlagViewObjectsAndTreeViewAreStoredSettings)
{
    auto session = ViewerSession::Create(32, 24);
    KovaCore::Camera* camera = CameraOf(*session);
    auto* objects = dynamic_cast<KovaCore::IViewObjectProvider*>(session->GetView())->GetViewObjectSettings();

    EXPECT_TRUE(session->GetCameraFlag());
    camera->SetFlag(false);
    EXPECT_FALSE(session->GetCameraFlag());
    session->SetCameraFlag(true);
    EXPECT_TRUE(camera->GetFlag());

    EXPECT_TRUE(session->GetViewObjectsEnabled());
    objects->SetEnabled(false);
    EXPECT_FALSE(session->GetViewObjectsEnabled());
    session->SetViewObjectsEnabled(true);
    EXPECT_TRUE(objects->IsEnabled());

    EXPECT_TRUE(session->GetTreeViewEnabled());
    // The returned value is the state now in force and not a sign of success: switching off
    // answers false, switching on answers true.
    EXPECT_FALSE(session->SetTreeViewEnabled(false));
    EXPECT_FALSE(session->GetTreeViewEnabled());
    EXPECT_TRUE(session->SetTreeViewEnabled(true));
    EXPECT_TRUE(session->GetTreeViewEnabled());
}

// Faces, edges and vertices are numbered from 1, so each row pair tests the last valid number and
// the one after it: the cube has 6 faces, the tetrahedron 6 edges and 4 vertices. Number 0 goes
// with a whole body and is refused for a face.
TEST(SessionState, HighlightTakesOnlyIdsThatNameAnEntity)
{
    // All bits set, which is what -1 becomes when it is converted to an unsigned 64-bit id.
    const std::uint64_t minusOne = ~std::uint64_t(0);
    const struct {
        const char* name;
        EntityId id;
        bool names;
    } rows[] = {
        {"whole body", EntityId(1, EntityType::Body, 0), true},
        {"last face", EntityId(1, EntityType::Face, 6), true},
        {"face past the last", EntityId(1, EntityType::Face, 7), false},
        {"face 0", EntityId(1, EntityType::Face, 0), false},
        {"last edge", EntityId(2, EntityType::Edge, 6), true},
        {"edge past the last", EntityId(2, EntityType::Edge, 7), false},
        {"last vertex", EntityId(2, EntityType::Vertex, 4), true},
        {"vertex past the last", EntityId(2, EntityType::Vertex, 5), false},
        {"unknown body", EntityId(3, EntityType::Body, 0), false},
        {"negative body", EntityId(minusOne, EntityType::Body, 0), false},
        {"unknown dimension", EntityId(1, EntityId::GetTypeFromInt(minusOne), 1), false},
    };
    auto session = ViewerSession::Create(32, 24);
    session->LoadScene(Fixture("cube_tetra.obj"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A valid highlight is set first, so a refused id has to clear it. If refusing meant
        // ignoring, this one would still be there and the row would fail.
        session->Highlight(EntityId(2, EntityType::Face, 1));
        session->Highlight(row.id);
        const auto highlight = session->GetHighlight();
        // Fatal, because the next step dereferences the optional.
        ASSERT_EQ(highlight.has_value(), row.names);
        if (row.names) {
            EXPECT_TRUE(*highlight == row.id);
        }
    }
}

TEST(SessionState, HighlightGoesWithItsBody)
{
    auto session = ViewerSession::Create(32, 24);
    session->LoadScene(Fixture("cube_tetra.obj"));
    session->Highlight(EntityId(2, EntityType::Vertex, 1));
    // Removing another body must leave the highlight alone; only the removal of body 2 itself
    // takes it away.
    session->RemoveBody(1);
    EXPECT_TRUE(session->GetHighlight().has_value());
    session->RemoveBody(2);
    EXPECT_FALSE(session->GetHighlight().has_value());

    session->LoadScene(Fixture("cube_tetra.obj"));
    session->Highlight(EntityId(1, EntityType::Body, 0));
    // The same file again, so body 1 exists in the new scene too. The highlight can therefore be
    // gone only because the load reset it, not because its id stopped naming something.
    session->LoadScene(Fixture("cube_tetra.obj"));
    EXPECT_FALSE(session->GetHighlight().has_value()) << "a new scene starts without a highlight";
    // An empty scene still draws.
    session->RemoveBody(1);
    session->RemoveBody(2);
    // Nothing is asserted afterwards: the test passes when drawing without bodies returns
    // normally.
    session->Display();
}

} // namespace
