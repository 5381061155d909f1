#pragma once

#include "module/DebugCommandBase.h"

#include <string>

namespace Kova::DebugScriptCommands {

// Clears the renderer report of the current session's renderer.
class ClearRenderReport : public DebugCommandBase {
public:
    ClearRenderReport();
    ~ClearRenderReport() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    std::wstring m_message;
};

} // namespace Kova::DebugScriptCommands
