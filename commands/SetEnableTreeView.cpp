/*
 * Passes the requested on/off value to the current session and returns the session's own answer
 * instead of echoing the input.
 */
#include "commands/SetEnableTreeView.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include <stdexcept>

namespace Kova::DebugScriptCommands {

SetEnableTreeView::SetEnableTreeView()
{
    Declare(*this, "SetEnableTreeView", L"Turns tree view rendering on or off. The default value is on.")
        .Input<&SetEnableTreeView::m_on>("on", L"Boolean, true indicates on")
        .Returns<&SetEnableTreeView::m_currentState>(L"current state true/false.")
        .Arguments({"on"});
}

SetEnableTreeView::~SetEnableTreeView() = default;

void SetEnableTreeView::RunImpl()
{
    KovaCore::ASession* session = CurrentSession();
    if (session == nullptr)
        throw std::runtime_error("<Error: Debug.SetEnableTreeView - no session available>");
    // Assigned only when the call returns, so a run that throws leaves the last value, which is
    // true before the first run.
    m_currentState = session->SetTreeViewEnabled(m_on);
}

KOVA_DEFINE_COMMAND_FACTORIES(SetEnableTreeView)

} // namespace Kova::DebugScriptCommands
