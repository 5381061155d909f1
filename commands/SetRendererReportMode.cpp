/*
 * Passes the on/off input to the current session and, once that call has returned, gives the same
 * input back as the command's result.
 */
#include "commands/SetRendererReportMode.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include <stdexcept>

namespace Kova::DebugScriptCommands {

SetRendererReportMode::SetRendererReportMode()
{
    Declare(*this, "SetRendererReportMode", L"Turns renderer report on or off")
        .Input<&SetRendererReportMode::m_on>("on", L"Boolean, true indicates on")
        .Returns<&SetRendererReportMode::m_state>(L"current state true/false.")
        .Arguments({"on"});
}

SetRendererReportMode::~SetRendererReportMode() = default;

void SetRendererReportMode::RunImpl()
{
    KovaCore::ASession* session = CurrentSession();
    if (session == nullptr)
        throw std::runtime_error("<Error: Debug.SetRendererReportMode - no session available>");
    // The session's answer is not used: the state returned is the state asked for.
    session->SetRenderReportMode(m_on);
    // Coming after the call, this is skipped when the session throws, and m_state then keeps the
    // previous run's value, false at first.
    m_state = m_on;
}

KOVA_DEFINE_COMMAND_FACTORIES(SetRendererReportMode)

} // namespace Kova::DebugScriptCommands
