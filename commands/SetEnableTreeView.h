#pragma once

#include "module/DebugCommandBase.h"

namespace Kova::DebugScriptCommands {

// Switches tree-view rendering on or off and answers the state the session reports afterwards.
class SetEnableTreeView : public DebugCommandBase {
public:
    SetEnableTreeView();
    ~SetEnableTreeView() override;

private:
    void RunImpl() override;
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }

    bool m_on{};
    bool m_currentState = true;
};

} // namespace Kova::DebugScriptCommands
