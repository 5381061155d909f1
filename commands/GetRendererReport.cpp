/*
 * Takes one set of counters from the current session's renderer and gives it out twice, as printed
 * text and as a list of integers. The constructor ties the list to the command's return value, and
 * RunImpl fills text and list from the same local report, so the two agree.
 */
#include "commands/GetRendererReport.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "ZELVizCore/Reports.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Kova::DebugScriptCommands {

namespace {

// Room for the longest text, every counter at the smallest 32-bit value (220 characters).
constexpr std::size_t kReportTextBytes = 256;

} // namespace

GetRendererReport::GetRendererReport()
{
    Declare(*this, "GetRendererReport", L"Gets a rendering report")
        .Returns<&GetRendererReport::m_values>(L"The report.")
        .Arguments({});
}

GetRendererReport::~GetRendererReport() = default;

void GetRendererReport::RunImpl()
{
    // Null covers a missing session, a missing renderer and a renderer without this interface, so
    // one error serves for all three.
    auto* provider = dynamic_cast<ZELVizCore::IRendererReportProvider*>(CurrentContentRenderer());
    if (provider == nullptr)
        throw std::runtime_error("<Error: Debug.GetRendererReport - no renderer available>");

    const ZELVizCore::RendererReport report = provider->GetReport();
    char buffer[kReportTextBytes];
    // snprintf writes at most 255 characters and a terminator here, so longer labels need a larger
    // kReportTextBytes.
    std::snprintf(buffer, sizeof buffer,
                  "Renderer Report\nNB = %d\tNF = %d\tNE = %d\tNV = %d\nDB = %d\tDF = %d\tDE = %d\tDV = %d\n"
                  "UB = %d\tUF = %d\tUE = %d\tUV = %d\n",
                  report.newBodies, report.newFaces, report.newEdges, report.newVertices, report.deletedBodies,
                  report.deletedFaces, report.deletedEdges, report.deletedVertices, report.unchangedBodies,
                  report.unchangedFaces, report.unchangedEdges, report.unchangedVertices);
    const std::string text(buffer);
    // Widening char by char is enough because the text is plain ASCII: labels, digits, minus
    // signs, tabs and newlines.
    PrintMessage(std::wstring(text.begin(), text.end()));

    // A command object run again reports that run alone.
    m_values = {report.newBodies,       report.newFaces,       report.newEdges,       report.newVertices,
                report.deletedBodies,   report.deletedFaces,   report.deletedEdges,   report.deletedVertices,
                report.unchangedBodies, report.unchangedFaces, report.unchangedEdges, report.unchangedVertices};
}

KOVA_DEFINE_COMMAND_FACTORIES(GetRendererReport)

} // namespace Kova::DebugScriptCommands
