/*
 * Passes the on/off input to the current renderer's time report; the command declares no return
 * value, so an exception is its only sign of failure.
 */
#include "commands/SetRenderTimeReport.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "ZELVizCore/Reports.h"

#include <stdexcept>

namespace Kova::DebugScriptCommands {

SetRenderTimeReport::SetRenderTimeReport()
{
    Declare(*this, "SetRenderTimeReport", L"Turns render time reporting on or off")
        .Input<&SetRenderTimeReport::m_on>("on", L"Boolean, true indicates on")
        .Arguments({"on"});
}

SetRenderTimeReport::~SetRenderTimeReport() = default;

void SetRenderTimeReport::RunImpl()
{
    // A missing session, a missing renderer and a renderer without this interface all give null
    // here.
    auto* provider = dynamic_cast<ZELVizCore::IRenderTimeReportProvider*>(CurrentContentRenderer());
    if (provider == nullptr)
        throw std::runtime_error("<Error: Debug.setRenderTimeReport - no renderer available>");
    provider->EnableTimeReport(m_on);
}

KOVA_DEFINE_COMMAND_FACTORIES(SetRenderTimeReport)

} // namespace Kova::DebugScriptCommands
