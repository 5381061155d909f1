#include "commands/TestRenderPerformance.h"

#include "commands/TickSource.h"
#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "KovaCore/Camera.h"
#include "ZELVizCore/Geometry.h"

#include <stdexcept>

namespace Kova::DebugScriptCommands {

namespace {

// Puts the saved view-object setting back when the run ends, on every path.
class ViewObjectsRestorer {
public:
    ViewObjectsRestorer(KovaCore::IViewObjectProvider* provider, bool saved) : m_provider(provider), m_saved(saved) {}
    ~ViewObjectsRestorer()
    {
        if (m_provider != nullptr)
            m_provider->GetViewObjectSettings()->SetEnabled(m_saved);
    }
    ViewObjectsRestorer(const ViewObjectsRestorer&) = delete;
    ViewObjectsRestorer& operator=(const ViewObjectsRestorer&) = delete;

private:
    KovaCore::IViewObjectProvider* m_provider;
    bool m_saved;
};

// Puts the saved camera setting back when the run ends; declared after ViewObjectsRestorer, so
// it runs first.
class CameraFlagRestorer {
public:
    CameraFlagRestorer(KovaCore::Camera& camera, bool saved) : m_camera(camera), m_saved(saved) {}
    ~CameraFlagRestorer() { m_camera.SetFlag(m_saved); }
    CameraFlagRestorer(const CameraFlagRestorer&) = delete;
    CameraFlagRestorer& operator=(const CameraFlagRestorer&) = delete;

private:
    KovaCore::Camera& m_camera;
    bool m_saved;
};

} // namespace

TestRenderPerformance::TestRenderPerformance()
{
    Declare(*this, "testRenderPerformance", L"Tests rendering performance and measures FPS")
        .Returns<&TestRenderPerformance::m_framesPerSecond>(L"The FPS during the test.")
        .Arguments({});
}

TestRenderPerformance::~TestRenderPerformance() = default;

void TestRenderPerformance::RunImpl()
{
    KovaCore::ASession* session = CurrentSession();
    if (session == nullptr)
        throw std::runtime_error("Debug.testRenderPerformance - no camera available");
    ZELVizCore::IView3D* view = session->GetView();

    auto* viewObjects = dynamic_cast<KovaCore::IViewObjectProvider*>(session->GetView());
    bool savedViewObjects = false;
    if (viewObjects != nullptr) {
        savedViewObjects = viewObjects->GetViewObjectSettings()->IsEnabled();
        const bool off = false;
        viewObjects->GetViewObjectSettings()->SetEnabled(off);
    }
    const ViewObjectsRestorer restoreViewObjects(viewObjects, savedViewObjects);

    auto* cameraProvider = dynamic_cast<KovaCore::ICameraProvider*>(session->GetView());
    KovaCore::Camera* camera = cameraProvider != nullptr ? cameraProvider->GetCamera() : nullptr;
    if (camera == nullptr)
        throw std::runtime_error("Debug.testRenderPerformance - no camera available");
    const bool savedFlag = camera->GetFlag();
    camera->SetFlag(false);
    const CameraFlagRestorer restoreFlag(*camera, savedFlag);

    const TickSource ticks = CurrentTickSource();
    const std::int64_t start = ticks();
    float position[3];
    float target[3];
    float up[3];
    for (int frame = 0; frame < kFrameCount; ++frame) {
        camera->GetVectors(position, target, up);
        ZELVizCore::RotatePoint(position, kStepAngleDegrees, target, up, position);
        camera->SetVectors(position, target, up);
        view->Display();
    }
    const std::int64_t end = ticks();
    // A run shorter than one tick gives an elapsed time of 0 and so an infinite rate.
    const double elapsedSeconds = static_cast<double>(end - start) / kTicksPerSecond;
    const double framesPerSecond = kFrameCount / elapsedSeconds;

    m_framesPerSecond = framesPerSecond;
    // Leaving the scope restores the camera setting, then the view objects.
}

KOVA_DEFINE_COMMAND_FACTORIES(TestRenderPerformance)

} // namespace Kova::DebugScriptCommands
