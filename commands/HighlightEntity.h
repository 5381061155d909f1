#pragma once

#include "module/DebugCommandBase.h"

namespace Kova::DebugScriptCommands {

// Asks the current session to highlight the entity named by a body ID, a dimension and a cell
// ID; answers true whatever the session makes of it.
class HighlightEntity : public DebugCommandBase {
public:
    HighlightEntity();
    ~HighlightEntity() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    int m_bodyId{};
    int m_dimension{};
    int m_cellId{};
    bool m_result{};
};

} // namespace Kova::DebugScriptCommands
