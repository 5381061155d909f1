/*
 * Compares two report files named by the script and turns the outcome into either a true result or
 * an exception. RunImpl leaves the comparison itself to CompareSceneGraphReports and only
 * translates what comes back, so a script never receives false as a normal answer.
 */
#include "commands/CompareSceneGraphReport.h"

#include "module/Factories.h"
#include "properties/Declare.h"
#include "report/ReportComparison.h"
#include "report/ReportError.h"

namespace Kova::DebugScriptCommands {

CompareSceneGraphReport::CompareSceneGraphReport()
{
    Declare(*this, "CompareSceneGraphReport", L"Returns a string stating the difference between two string files.")
        .Input<&CompareSceneGraphReport::m_baseFile>("basefile", L"The base file to compare with.")
        .Input<&CompareSceneGraphReport::m_highlightedFile>("highlightedfile", L"The target file to compare with.")
        .Returns<&CompareSceneGraphReport::m_result>(L"Success or Failure.")
        .Arguments({"basefile", "highlightedfile"});
}

CompareSceneGraphReport::~CompareSceneGraphReport() = default;

void CompareSceneGraphReport::RunImpl()
{
    try {
        // The highlighted file is "Report 2" in the comparison's texts, the base file "Report 1".
        const ReportComparison result = CompareSceneGraphReports(m_baseFile, m_highlightedFile);
        if (result.outcome == ReportComparison::Outcome::Same) {
            m_result = true;
            return;
        }
        // Differing reports give the mismatch text; any other outcome besides Same gives the
        // comparison's own failure text. The throw lies inside the try block, so the handlers
        // below see it as well.
        throw ReportError(result.outcome == ReportComparison::Outcome::Differs ? result.MismatchText() : result.failure);
    } catch (const std::exception& error) {
        // Scripts see only the text; the failure's own type is not kept.
        throw ReportError(error.what());
    } catch (...) {
        throw ReportError("Compare failed with unknown error");
    }
}

KOVA_DEFINE_COMMAND_FACTORIES(CompareSceneGraphReport)

} // namespace Kova::DebugScriptCommands
