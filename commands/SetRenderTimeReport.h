#pragma once

#include "module/DebugCommandBase.h"

namespace Kova::DebugScriptCommands {

// Switches the render time report of the current session's renderer on or off.
class SetRenderTimeReport : public DebugCommandBase {
public:
    SetRenderTimeReport();
    ~SetRenderTimeReport() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    bool m_on{};
};

} // namespace Kova::DebugScriptCommands
