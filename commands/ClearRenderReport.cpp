/*
 * Resets the render report kept by the current content renderer and returns a fixed confirmation
 * text. The command takes no arguments, and it throws instead of answering when no renderer offers
 * the report interface.
 */
#include "commands/ClearRenderReport.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "ZELVizCore/Reports.h"

#include <stdexcept>

namespace Kova::DebugScriptCommands {

ClearRenderReport::ClearRenderReport()
{
    Declare(*this, "ClearRenderReport", L"Clears the rendering report")
        .Returns<&ClearRenderReport::m_message>(L"A success message.")
        .Arguments({});
}

ClearRenderReport::~ClearRenderReport() = default;

void ClearRenderReport::RunImpl()
{
    auto* provider = dynamic_cast<ZELVizCore::IRendererReportProvider*>(CurrentContentRenderer());
    if (provider == nullptr)
        throw std::runtime_error("<Error: Debug.ClearRendererReport - no renderer available>");
    provider->ClearReport();
    // Set only after ClearReport has returned, so an exception from it leaves the message
    // unassigned.
    m_message = L"Cleared!";
}

KOVA_DEFINE_COMMAND_FACTORIES(ClearRenderReport)

} // namespace Kova::DebugScriptCommands
