#include "commands/CheckCameraPosition.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "KovaCore/Camera.h"
#include "ZELVizCore/Geometry.h"

namespace Kova::DebugScriptCommands {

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
    const float expectedPosition[3] = {static_cast<float>(m_positionX), static_cast<float>(m_positionY),
                                       static_cast<float>(m_positionZ)};
    const float expectedTarget[3] = {static_cast<float>(m_targetX), static_cast<float>(m_targetY),
                                     static_cast<float>(m_targetZ)};
    const float expectedUp[3] = {static_cast<float>(m_upX), static_cast<float>(m_upY), static_cast<float>(m_upZ)};

    float position[3];
    float target[3];
    float up[3];
    camera->GetVectors(position, target, up);

    m_result = ZELVizCore::AreClose(position, expectedPosition, 3) && ZELVizCore::AreClose(target, expectedTarget, 3) &&
               ZELVizCore::AreClose(up, expectedUp, 3);
}

KOVA_DEFINE_COMMAND_FACTORIES(CheckCameraPosition)

} // namespace Kova::DebugScriptCommands
