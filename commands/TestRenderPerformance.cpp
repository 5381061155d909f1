/*
 * Times a fixed number of camera steps and redraws and returns the average frame rate. RunImpl
 * saves and switches off two settings, view objects first and the camera flag second, then calls
 * MeasureFrames and puts them back in reverse order. Nested try blocks do the same on failure, so
 * each setting is restored once it has been changed.
 */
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

// On a failure the saved settings are put back before the error leaves; a second failure while
// putting one back must not replace the first, which says what went wrong.
template <typename Restore>
void RestoreAfterFailure(Restore&& restore) noexcept
{
    // Nothing may escape this noexcept function, as that would end the program.
    try {
        restore();
    } catch (...) {
    }
}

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

    // A view without this interface is measured as it is, and the restore step then does nothing.
    auto* viewObjects = dynamic_cast<KovaCore::IViewObjectProvider*>(session->GetView());
    bool savedViewObjects = false;
    if (viewObjects != nullptr) {
        savedViewObjects = viewObjects->GetViewObjectSettings()->IsEnabled();
        const bool off = false;
        viewObjects->GetViewObjectSettings()->SetEnabled(off);
    }
    const auto restoreViewObjects = [&] {
        if (viewObjects != nullptr)
            viewObjects->GetViewObjectSettings()->SetEnabled(savedViewObjects);
    };

    try {
        auto* cameraProvider = dynamic_cast<KovaCore::ICameraProvider*>(session->GetView());
        KovaCore::Camera* camera = cameraProvider != nullptr ? cameraProvider->GetCamera() : nullptr;
        // Thrown inside the outer try because the view objects are already off and must be
        // restored.
        if (camera == nullptr)
            throw std::runtime_error("Debug.testRenderPerformance - no camera available");
        const bool savedFlag = camera->GetFlag();
        camera->SetFlag(false);

        double framesPerSecond = 0.0;
        try {
            framesPerSecond = MeasureFrames(*camera, *view);
        } catch (...) {
            // Only the flag is put back here; the rethrow reaches the outer handler, which
            // restores the view objects.
            RestoreAfterFailure([&] { camera->SetFlag(savedFlag); });
            throw;
        }
        camera->SetFlag(savedFlag);
        m_framesPerSecond = framesPerSecond;
    } catch (...) {
        RestoreAfterFailure(restoreViewObjects);
        throw;
    }
    // Outside the try, so an error from this restore reaches the caller and is not followed by a
    // second attempt.
    restoreViewObjects();
}

double TestRenderPerformance::MeasureFrames(KovaCore::Camera& camera, ZELVizCore::IView3D& view)
{
    // Fetched once, so start and end come from the same source even if it is replaced during the
    // run.
    const TickSource ticks = CurrentTickSource();
    const std::int64_t start = ticks();
    float position[3];
    float target[3];
    float up[3];
    for (int frame = 0; frame < kFrameCount; ++frame) {
        camera.GetVectors(position, target, up);
        // Position is both input and output, so the steps add up: 120 steps of about 15 degrees
        // make about five full turns.
        ZELVizCore::RotatePoint(position, kStepAngleDegrees, target, up, position);
        camera.SetVectors(position, target, up);
        view.Display();
    }
    const std::int64_t end = ticks();
    // A run shorter than one tick gives an elapsed time of 0 and so an infinite rate.
    const double elapsedSeconds = static_cast<double>(end - start) / kTicksPerSecond;
    // For example, 2000 ticks are 2.0 seconds, and 120 / 2.0 gives 60 frames per second.
    return kFrameCount / elapsedSeconds;
}

KOVA_DEFINE_COMMAND_FACTORIES(TestRenderPerformance)

} // namespace Kova::DebugScriptCommands
