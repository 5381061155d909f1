#pragma once

#include "module/DebugCommandBase.h"

#include <string>

namespace Kova::DebugScriptCommands {

// Returns the render time report of the current session's renderer, one "name = value" line
// per timed item, in the renderer's order.
class GetRenderTimeReport : public DebugCommandBase {
public:
    GetRenderTimeReport();
    ~GetRenderTimeReport() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    std::wstring m_reportText;
};

} // namespace Kova::DebugScriptCommands
