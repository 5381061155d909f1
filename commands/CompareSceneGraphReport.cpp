#include "commands/CompareSceneGraphReport.h"

#include "module/Factories.h"
#include "properties/Declare.h"
#include "report/QtXmlReportFactory.h"
#include "report/ReleaseFreedMemoryOnExit.h"
#include "report/ReportError.h"
#include "report/ReportFormat.h"
#include "report/StreamingCompare.h"

#include "ZELVizCore/AReport.h"

#include <memory>
#include <optional>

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
    QtXmlReportFactory factory;
    const ReleaseFreedMemoryOnExit release;
    std::unique_ptr<ZELVizCore::AReport> report1;
    std::unique_ptr<ZELVizCore::AReport> report2;
    try {
        std::wstring message = ReportFormat::kSameReportsMessage;
        std::string ids = ReportFormat::kNoIdsText;
        // The highlighted file is "Report 2" in the comparison's texts, the base file "Report 1".
        // Files as a view writes them are compared while they are read; any other file, and any
        // fault, is left to the restored documents, which answer and fail in their own words.
        std::optional<bool> same = CompareReportFiles(m_baseFile, m_highlightedFile, message, ids);
        if (!same) {
            report1.reset(factory.Create());
            report1->Restore(m_baseFile);
            report2.reset(factory.Create());
            report2->Restore(m_highlightedFile);
            same = report2->Compare(*report1, message, ids);
        }
        if (*same) {
            m_result = true;
            return;
        }
        throw ReportError(ReportFormat::MismatchText(message, ids));
    } catch (const std::exception& error) {
        // Scripts see only the text; the failure's own type is not kept.
        throw ReportError(error.what());
    } catch (...) {
        throw ReportError("Compare failed with unknown error");
    }
}

KOVA_DEFINE_COMMAND_FACTORIES(CompareSceneGraphReport)

} // namespace Kova::DebugScriptCommands
