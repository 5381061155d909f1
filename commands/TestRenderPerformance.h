#pragma once

#include "module/DebugCommandBase.h"

namespace KovaCore {
class Camera;
}
namespace ZELVizCore {
class IView3D;
}

namespace Kova::DebugScriptCommands {

// Measures rendering speed: turns the camera of the current view about its target in 120 steps,
// drawing a frame after each, with the view objects and the camera setting switched off for the
// run, and returns the frames per second.
class TestRenderPerformance : public DebugCommandBase {
public:
    TestRenderPerformance();
    ~TestRenderPerformance() override;

    static constexpr int kFrameCount = 120;
    // 0.2617993875 radians in degrees, with pi taken as 3.1415926.
    static constexpr double kStepAngleDegrees = 15.000000238732417;
    static constexpr double kTicksPerSecond = 1000.0;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }
    // The timed part: 120 steps of turning the camera and drawing; answers the frames per second.
    static double MeasureFrames(KovaCore::Camera& camera, ZELVizCore::IView3D& view);

    double m_framesPerSecond{};
};

} // namespace Kova::DebugScriptCommands
