#pragma once

#include "module/DebugCommandBase.h"

#include <vector>

namespace Kova::DebugScriptCommands {

// Prints the renderer report of the current session's renderer and returns its twelve counters
// in the order of the text: new, deleted, unchanged (bodies, faces, edges, vertices each).
class GetRendererReport : public DebugCommandBase {
public:
    GetRendererReport();
    ~GetRendererReport() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    std::vector<int> m_values;
};

} // namespace Kova::DebugScriptCommands
