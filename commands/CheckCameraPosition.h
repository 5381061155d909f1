#pragma once

#include "module/DebugCommandBase.h"

namespace KovaCore {
class Camera;
}

namespace Kova::DebugScriptCommands {

// Answers whether the current view's camera stands at the expected position, looks at the
// expected target and has the expected up vector, in single precision. No camera answers false.
class CheckCameraPosition : public DebugCommandBase {
public:
    CheckCameraPosition();
    ~CheckCameraPosition() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }
    static KovaCore::Camera* FindCamera();

    double m_targetX{};
    double m_targetY{};
    double m_targetZ{};
    double m_upX{};
    double m_upY{};
    double m_upZ{};
    double m_positionX{};
    double m_positionY{};
    double m_positionZ{};
    bool m_result{};
};

} // namespace Kova::DebugScriptCommands
