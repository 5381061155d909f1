/*
 * Checks a renderer's change counters against numbers given by a script. The constructor binds
 * twelve inputs and a boolean result to members, and RunImpl reads them after fetching the report
 * from the current content renderer. Each expected number is paired with its counter in a local
 * table, and one loop turns the differences into a single exception text. A normal return
 * therefore means that all twelve counters matched.
 */
#include "commands/CheckRendererReport.h"

#include "commands/ViewerAccess.h"
#include "module/Factories.h"
#include "properties/Declare.h"

#include "ZELVizCore/Reports.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace Kova::DebugScriptCommands {

namespace {

constexpr std::size_t kMessageBytes = 1024;

} // namespace

CheckRendererReport::CheckRendererReport()
{
    using C = CheckRendererReport;
    // Declared in the record's order (new, unchanged, deleted); positions follow the report
    // text (new, deleted, unchanged), so that GetRendererReport's values can be passed back as they are.
    Declare(*this, "CheckRendererReport", L"Compare contents of renderer report with input, error if any difference.")
        .Input<&C::m_newBodies>("newBodies", L"Expected number of new bodies renderered")
        .Input<&C::m_newFaces>("newFaces", L"Expected number of new faces renderered")
        .Input<&C::m_newEdges>("newEdges", L"Expected number of new edges renderered")
        .Input<&C::m_newVertices>("newVertices", L"Expected number of new vertices renderered")
        .Input<&C::m_unchangedBodies>("unchangedBodies", L"Expected number of unChanged bodies renderered")
        .Input<&C::m_unchangedFaces>("unchangedFaces", L"Expected number of unChanged faces renderered")
        .Input<&C::m_unchangedEdges>("unchangedEdges", L"Expected number of unChanged edges renderered")
        .Input<&C::m_unchangedVertices>("unchangedVertices", L"Expected number of unChanged vertices renderered")
        .Input<&C::m_deletedBodies>("deletedBodies", L"Expected number of deleted bodies renderered")
        .Input<&C::m_deletedFaces>("deletedFaces", L"Expected number of deleted faces renderered")
        .Input<&C::m_deletedEdges>("deletedEdges", L"Expected number of deleted edges renderered")
        .Input<&C::m_deletedVertices>("deletedVertices", L"Expected number of deleted vertices renderered")
        .Returns<&C::m_result>(L"Check is ok.")
        .Arguments({"newBodies", "newFaces", "newEdges", "newVertices", "deletedBodies", "deletedFaces",
                    "deletedEdges", "deletedVertices", "unchangedBodies", "unchangedFaces", "unchangedEdges",
                    "unchangedVertices"});
}

CheckRendererReport::~CheckRendererReport() = default;

void CheckRendererReport::RunImpl()
{
    // Success is assumed first; only a mismatch found below turns it to false.
    m_result = true;
    // The cast yields null both when there is no renderer and when the renderer does not implement
    // the report interface, so one test covers both cases.
    auto* provider = dynamic_cast<ZELVizCore::IRendererReportProvider*>(CurrentContentRenderer());
    if (provider == nullptr)
        throw std::runtime_error("<Error: Debug.CheckRendererReport - no renderer available>");

    // The report is held in a local object, so all twelve comparisons use the result of one
    // GetReport call.
    const ZELVizCore::RendererReport report = provider->GetReport();
    // Each format must take exactly two ints, the expected value first and the counted one second,
    // because the loop passes them in that order. The row order is also the order of the lines in
    // the failure text.
    const struct {
        int expected;
        std::int32_t counted;
        const char* format;
    } checks[] = {
        {m_newBodies, report.newBodies, "Expected %d new Bodies, got %d"},
        {m_newFaces, report.newFaces, "Expected %d new Faces, got %d"},
        {m_newEdges, report.newEdges, "Expected %d new Edges, got %d"},
        {m_newVertices, report.newVertices, "Expected %d new Vertices, got %d"},
        {m_unchangedBodies, report.unchangedBodies, "Expected %d unchanged Bodies, got %d"},
        {m_unchangedFaces, report.unchangedFaces, "Expected %d unchanged Faces, got %d"},
        {m_unchangedEdges, report.unchangedEdges, "Expected %d unchanged Edges, got %d"},
        {m_unchangedVertices, report.unchangedVertices, "Expected %d unchanged Vertices, got %d"},
        {m_deletedBodies, report.deletedBodies, "Expected %d deleted Bodies, got %d"},
        {m_deletedFaces, report.deletedFaces, "Expected %d deleted Faces, got %d"},
        {m_deletedEdges, report.deletedEdges, "Expected %d deleted Edges, got %d"},
        {m_deletedVertices, report.deletedVertices, "Expected %d deleted Vertices, got %d"},
    };

    bool mismatch = false;
    std::string failure;
    // The loop does not stop at the first difference. With 3 new bodies expected but 2 counted,
    // and 0 deleted edges expected but 4 counted, the text becomes "Expected 3 new Bodies, got 2"
    // and "Expected 0 deleted Edges, got 4", each ended by a newline.
    for (const auto& check : checks) {
        if (check.expected == check.counted)
            continue;
        mismatch = true;
        char message[kMessageBytes];
        std::snprintf(message, sizeof message, check.format, check.expected, check.counted);
        failure += message;
        failure += "\n";
    }
    if (mismatch) {
        m_result = false;
        throw std::runtime_error(failure);
    }
}

KOVA_DEFINE_COMMAND_FACTORIES(CheckRendererReport)

} // namespace Kova::DebugScriptCommands
