#pragma once

#include "module/DebugCommandBase.h"

namespace Kova::DebugScriptCommands {

// Switches the current session's renderer report on or off and answers the state asked for.
class SetRendererReportMode : public DebugCommandBase {
public:
    SetRendererReportMode();
    ~SetRendererReportMode() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    bool m_on{};
    bool m_state = false;
};

} // namespace Kova::DebugScriptCommands
