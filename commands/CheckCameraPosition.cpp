#include "commands/CheckCameraPosition.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "KovaCore/Camera.h"
#include "ZELVizCore/Geometry.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace Kova::DebugScriptCommands {

namespace {

// The double rounded to the nearest float. A plain cast is undefined for a finite value beyond
// float range (1e39, Number.MAX_VALUE); here such a value becomes ±infinity, as IEEE rounding
// gives it, and the camera check then answers false.
float ToFloat(double value)
{
    // The halfway point between FLT_MAX and 2^128: from there on, rounding to nearest (ties to
    // even) goes to infinity.
    constexpr double kRoundsToInfinity = 340282356779733661637539395458142568448.0; // 2^128 - 2^103
    const double magnitude = std::fabs(value);
    if (std::isnan(value) || magnitude <= static_cast<double>(FLT_MAX))
        return static_cast<float>(value);
    const float sign = std::signbit(value) ? -1.0f : 1.0f;
    return magnitude < kRoundsToInfinity ? sign * FLT_MAX : sign * std::numeric_limits<float>::infinity();
}

} // namespace

CheckCameraPosition::CheckCameraPosition()
{
    using C = CheckCameraPosition;
    Declare(*this, "CheckCameraPosition", L"Checks the camera position against an input position")
        .Input<&C::m_positionX>("positionX", L"The x coordinate of the position vector")
        .Input<&C::m_positionY>("positionY", L"The y coordinate of the position vector")
        .Input<&C::m_positionZ>("positionZ", L"The z coordinate of the position vector")
        .Input<&C::m_targetX>("targetX", L"The x coordinate of the target vector")
        .Input<&C::m_targetY>("targetY", L"The y coordinate of the target vector")
        .Input<&C::m_targetZ>("targetZ", L"The z coordinate of the target vector")
        .Input<&C::m_upX>("upX", L"The x coordinate of the up vector")
        .Input<&C::m_upY>("upY", L"The y coordinate of the up vector")
        .Input<&C::m_upZ>("upZ", L"The z coordinate of the up vector")
        .Returns<&C::m_result>(L"Whether or not the positions match")
        .Arguments({"positionX", "positionY", "positionZ", "targetX", "targetY", "targetZ", "upX", "upY", "upZ"});
}

CheckCameraPosition::~CheckCameraPosition() = default;

KovaCore::Camera* CheckCameraPosition::FindCamera()
{
    auto* provider = dynamic_cast<KovaCore::ICameraProvider*>(CurrentView());
    return provider != nullptr ? provider->GetCamera() : nullptr;
}

void CheckCameraPosition::RunImpl()
{
    KovaCore::Camera* camera = FindCamera();
    if (camera == nullptr) {
        m_result = false;
        return;
    }
    const float expectedPosition[3] = {ToFloat(m_positionX), ToFloat(m_positionY), ToFloat(m_positionZ)};
    const float expectedTarget[3] = {ToFloat(m_targetX), ToFloat(m_targetY), ToFloat(m_targetZ)};
    const float expectedUp[3] = {ToFloat(m_upX), ToFloat(m_upY), ToFloat(m_upZ)};

    float position[3];
    float target[3];
    float up[3];
    camera->GetVectors(position, target, up);

    m_result = ZELVizCore::AreClose(position, expectedPosition, 3) && ZELVizCore::AreClose(target, expectedTarget, 3) &&
               ZELVizCore::AreClose(up, expectedUp, 3);
}

KOVA_DEFINE_COMMAND_FACTORIES(CheckCameraPosition)

} // namespace Kova::DebugScriptCommands
