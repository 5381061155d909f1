// Real frames: what the PNG of a frame shows, frame sizes, highlighting, smooth camera
// transitions and the render time report.

#include "ViewerTestSupport.h"

#include "KovaCore/Camera.h"

#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

using KovaViewer::ViewerSession;
using namespace KovaViewerTest;

// Steps through RGBA, four bytes a pixel. Yellow means strong red and green, little blue, and red
// less than 80 above green: (200, 180, 30) counts, while the orange (220, 110, 30) does not, its
// difference being 110. Pure red fails on green, so the recoloured demo scene has no yellow of its
// own.
std::size_t YellowPixels(const Picture& picture)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        const std::uint8_t* p = &picture.rgba[i];
        if (p[0] > 120 && p[1] > 100 && p[2] < 60 && p[0] - p[1] < 80)
            ++count;
    }
    return count;
}

// The demo scene in pure red, green and blue, without view objects.
std::shared_ptr<ViewerSession> PrimaryColouredDemo(int width, int height)
{
    // One channel for each body lets a test tell from the dominant channel which body it sees.
    auto session = ViewerSession::Create(width, height);
    session->SetBodyColor(1, 1, 0, 0);
    session->SetBodyColor(2, 0, 1, 0);
    session->SetBodyColor(3, 0, 0, 1);
    session->SetViewObjectsEnabled(false);
    return session;
}

TEST(Rendering, PngShowsEveryBodyInItsColour)
{
    auto session = PrimaryColouredDemo(200, 150);
    const Picture picture = DrawAndRead(*session, "demo");
    ASSERT_EQ(picture.width, 200);
    ASSERT_EQ(picture.height, 150);
    // A twentieth of the frame: 200 x 150 / 20 = 1500 pixels.
    EXPECT_GT(NonBackgroundPixels(picture), 200u * 150u / 20);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_GT(PixelsDominatedBy(picture, channel), 100u) << "no body shows in channel " << channel;
}

TEST(Rendering, HiddenBodiesAndViewObjectsShowOnlyWhenOn)
{
    auto session = PrimaryColouredDemo(160, 120);
    for (std::uint64_t id : session->BodyIds())
        session->SetBodyVisible(id, false);
    // Exactly zero, so whatever the next frame shows must come from the view objects.
    EXPECT_EQ(NonBackgroundPixels(DrawAndRead(*session, "empty")), 0u);
    session->SetViewObjectsEnabled(true);
    EXPECT_GT(NonBackgroundPixels(DrawAndRead(*session, "grid")), 100u);
    session->SetViewObjectsEnabled(false);
    session->SetBodyVisible(3, true);
    const Picture sphere = DrawAndRead(*session, "sphere");
    EXPECT_GT(PixelsDominatedBy(sphere, 2), 100u);
    // Body 1 is the red one; no red pixel means that showing body 3 did not bring it back.
    EXPECT_EQ(PixelsDominatedBy(sphere, 0), 0u);
}

// What the renderer's own read-back gives of the frame just drawn, top row first; the
// session's context is still current after its Display.
std::vector<std::uint8_t> ReadBackTopFirst(int width, int height)
{
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so this reads
    // from the loaded renderer and cannot bring in a second one. The name must therefore be the
    // one the renderer was loaded by. A null handle or a lookup that finds nothing gives an empty
    // vector, which the caller reports as a failure.
    const char* chosen = std::getenv("KOVA_OSMESA_LIBRARY");
    void* library = dlopen(chosen && *chosen ? chosen : "libOSMesa.so.8", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return {};
    const auto pixelStore = reinterpret_cast<void (*)(GLenum, GLint)>(dlsym(library, "glPixelStorei"));
    const auto readPixels = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        dlsym(library, "glReadPixels"));
    // Drops just the reference taken above. The library was loaded before this call, so it stays
    // mapped and the two function pointers remain valid.
    dlclose(library);
    if (!pixelStore || !readPixels)
        return {};
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottomFirst(row * height);
    // Rows must be packed without padding to fit the buffer. At width 333 a row is 1332 bytes; an
    // alignment of 8 would pad it to 1336 and write past the end.
    pixelStore(GL_PACK_ALIGNMENT, 1);
    readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
    std::vector<std::uint8_t> topFirst(bottomFirst.size());
    // OpenGL's row 0 is the bottom one, so with height 3 the top row is copied from row 2.
    for (int y = 0; y < height; ++y)
        std::copy_n(&bottomFirst[(height - 1 - y) * row], row, &topFirst[y * row]);
    return topFirst;
}

// The frame a session keeps is the renderer's frame byte for byte, whatever the size, also when
// the size changes between frames and when another session draws in between.
TEST(Rendering, KeptFrameIsTheRenderersFrame)
{
    using ZELVizCore::EntityId;
    using ZELVizCore::EntityType;
    auto first = ViewerSession::Create(200, 150);
    auto second = ViewerSession::Create(64, 48);
    // Draws, then reads back at once: another session's Display in between would leave a different
    // context current. The checks are EXPECTs because an ASSERT cannot be used in a function that
    // returns a value.
    const auto check = [](ViewerSession& session, const char* step) {
        SCOPED_TRACE(step);
        session.Display();
        const ViewerSession::FramePixels kept = session.LastFramePixels();
        EXPECT_EQ(kept.width, session.GetFrameWidth());
        EXPECT_EQ(kept.height, session.GetFrameHeight());
        const std::vector<std::uint8_t> read = ReadBackTopFirst(kept.width, kept.height);
        EXPECT_FALSE(read.empty()) << "the renderer's library cannot be reached";
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole pixel buffers.
        EXPECT_TRUE(read == kept.rgba);
        return kept.rgba;
    };
    check(*first, "first frame");
    first->SetViewObjectsEnabled(true);
    first->Highlight(EntityId(1, EntityType::Face, 2));
    check(*first, "view objects and a highlighted face");
    first->SetFrameSize(333, 217);
    check(*first, "larger, of odd size");
    first->SetFrameSize(31, 17);
    const std::vector<std::uint8_t> small = check(*first, "smaller");
    check(*second, "another session");
    // The first session is not drawn again before this comparison, since a new frame would hide
    // any damage done by the second one.
    EXPECT_TRUE(first->LastFramePixels().rgba == small) << "another session's frame changed this one's";
    check(*first, "the first again");
}

TEST(Rendering, FrameSizeIsSetForTheNextFrame)
{
    auto session = ViewerSession::Create();
    EXPECT_EQ(session->GetFrameWidth(), 800);
    EXPECT_EQ(session->GetFrameHeight(), 600);
    const ScratchFolder scratch;
    // No frame has been drawn yet, so there is nothing to save.
    EXPECT_THROW(session->SaveImage(scratch.Path("none.png")), std::runtime_error);

    session->SetFrameSize(120, 90);
    Picture picture = DrawAndRead(*session, "small");
    EXPECT_EQ(picture.width, 120);
    EXPECT_EQ(picture.height, 90);
    EXPECT_GT(NonBackgroundPixels(picture), 0u);

    // Zero, negative and 8193 are refused, the first and last in either dimension. The getters are
    // checked after each one, as a refused size must leave 120 x 90 in place.
    const int bad[][2] = {{0, 90}, {120, 0}, {-1, 10}, {8193, 10}, {10, 8193}};
    for (const auto& size : bad) {
        EXPECT_THROW(session->SetFrameSize(size[0], size[1]), std::invalid_argument) << size[0] << "x" << size[1];
        EXPECT_EQ(session->GetFrameWidth(), 120);
        EXPECT_EQ(session->GetFrameHeight(), 90);
    }
}

TEST(Rendering, SavingWhereNoFileCanBeWrittenFailsWithThePath)
{
    auto session = ViewerSession::Create(32, 24);
    // With a frame drawn, the failure cannot be the one for having no image; the path in the
    // message confirms that it is about the file.
    session->Display();
    const ScratchFolder scratch;
    const std::string path = scratch.Path("missing_dir") + "/frame.png";
    try {
        session->SaveImage(path);
        ADD_FAILURE() << "the image was written";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

TEST(Rendering, HighlightedEntityShowsInTheHighlightColour)
{
    using ZELVizCore::EntityId;
    using ZELVizCore::EntityType;
    auto session = PrimaryColouredDemo(200, 150);
    ASSERT_EQ(YellowPixels(DrawAndRead(*session, "plain")), 0u);

    session->Highlight(EntityId(1, EntityType::Body, 0));
    // Serves as the upper bound below: a single face, edge or vertex must colour fewer pixels than
    // the whole box.
    const std::size_t wholeBox = YellowPixels(DrawAndRead(*session, "body"));
    EXPECT_GT(wholeBox, 100u);

    const struct {
        EntityType type;
        std::uint64_t cell;
    } cells[] = {{EntityType::Face, 2}, {EntityType::Edge, 1}, {EntityType::Vertex, 1}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(static_cast<int>(cell.type));
        // Face 2 of the box faces the camera; edges and vertices are drawn over the faces.
        session->Highlight(EntityId(1, cell.type, cell.cell));
        const std::size_t shown = YellowPixels(DrawAndRead(*session, "cell"));
        EXPECT_GT(shown, 0u);
        EXPECT_LT(shown, wholeBox);
    }
    // The demo scene has no body 9. Highlighting it must also drop the previous highlight, or the
    // vertex would still show yellow.
    session->Highlight(EntityId(9, EntityType::Body, 0));
    EXPECT_EQ(YellowPixels(DrawAndRead(*session, "none")), 0u);
}

TEST(Rendering, SmoothTransitionEasesACameraChangeIn)
{
    auto reference = PrimaryColouredDemo(120, 90);
    auto session = PrimaryColouredDemo(120, 90);
    KovaViewer::CameraVectors moved = session->GetCameraVectors();
    moved.position = {{-6.0f, 5.0f, 2.0f}};
    reference->SetCameraVectors(moved);
    const Picture target = DrawAndRead(*reference, "reference");

    // Moves the camera through the view's own interface, the route that eases; the session's
    // setter is tested at the end.
    auto* camera = dynamic_cast<KovaCore::ICameraProvider*>(session->GetView())->GetCamera();
    ASSERT_TRUE(camera->GetFlag()) << "smooth transitions are on by default";
    camera->SetVectors(moved.position.data(), moved.target.data(), moved.up.data());
    // The stored vectors change at once; the frames take their time.
    EXPECT_EQ(session->GetCameraVectors().position, moved.position);
    EXPECT_GT(DifferingPixels(DrawAndRead(*session, "first"), target), 100u);
    // Draws frames 2 to 7, so the next picture is the eighth. By then the camera must have arrived
    // exactly, as not one pixel may differ from the reference.
    for (int frame = 2; frame < 8; ++frame)
        session->Display();
    EXPECT_EQ(DifferingPixels(DrawAndRead(*session, "eighth"), target), 0u);

    // With the flag off, the next frame stands where the camera was put.
    auto direct = PrimaryColouredDemo(120, 90);
    camera = dynamic_cast<KovaCore::ICameraProvider*>(direct->GetView())->GetCamera();
    camera->SetFlag(false);
    camera->SetVectors(moved.position.data(), moved.target.data(), moved.up.data());
    EXPECT_EQ(DifferingPixels(DrawAndRead(*direct, "direct"), target), 0u);

    // The session's own setter takes effect at once whatever the flag.
    auto host = PrimaryColouredDemo(120, 90);
    ASSERT_TRUE(host->GetCameraFlag());
    host->SetCameraVectors(moved);
    EXPECT_EQ(DifferingPixels(DrawAndRead(*host, "host"), target), 0u);
}

TEST(Rendering, TimeReportHoldsThePhasesOfTheLastFrameWhileEnabled)
{
    auto session = ViewerSession::Create(64, 48);
    auto* provider = dynamic_cast<ZELVizCore::IRenderTimeReportProvider*>(session->GetContentRenderer());
    ASSERT_NE(provider, nullptr);
    // Drawn before timing is enabled, so this frame must leave no entries.
    session->Display();
    EXPECT_TRUE(provider->GetTimeReport().empty());

    provider->EnableTimeReport(true);
    EXPECT_TRUE(provider->GetTimeReport().empty()) << "nothing was timed since the switch";
    for (int frame = 0; frame < 2; ++frame) {
        session->Display();
        const ZELVizCore::TimeReport& report = provider->GetTimeReport();
        // Asserted before the entries are indexed. Still four after the second frame, which shows
        // that a frame replaces the report and does not append to it.
        ASSERT_EQ(report.size(), 4u);
        const wchar_t* names[] = {L"Cull", L"Draw", L"Read back", L"Total"};
        // Sums entries 0 to 2 for comparison with entry 3. The tolerance is a fixed 1e-6 plus a
        // billionth of the total, which absorbs rounding: for a total of 12 it is 1.012e-6.
        double phases = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(report[i].first, names[i]);
            EXPECT_GE(report[i].second, 0.0);
            if (i < 3)
                phases += report[i].second;
        }
        // The three phases make up the whole frame.
        EXPECT_NEAR(phases, report[3].second, 1e-6 + 1e-9 * report[3].second);
        // Drawing must take measurable time, whereas the other phases may read zero.
        EXPECT_GT(report[1].second, 0.0);
    }

    // Switching off empties the report at once, without waiting for another frame.
    provider->EnableTimeReport(false);
    EXPECT_TRUE(provider->GetTimeReport().empty());
    session->Display();
    EXPECT_TRUE(provider->GetTimeReport().empty());
}

} // namespace
