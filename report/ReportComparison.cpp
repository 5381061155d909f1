#include "report/ReportComparison.h"

#include "report/QtXmlReportFactory.h"
#include "report/ReleaseFreedMemoryOnExit.h"
#include "report/ReportFormat.h"
#include "report/StreamingCompare.h"

#include "ZELVizCore/AReport.h"

#include <exception>
#include <memory>
#include <optional>

namespace Kova::DebugScriptCommands {

std::string ReportComparison::MismatchText() const
{
    return ReportFormat::MismatchText(message, ids);
}

ReportComparison CompareSceneGraphReports(const std::wstring& basePath, const std::wstring& highlightedPath)
{
    ReportComparison result;
    QtXmlReportFactory factory;
    const ReleaseFreedMemoryOnExit release;
    std::unique_ptr<ZELVizCore::AReport> report1;
    std::unique_ptr<ZELVizCore::AReport> report2;
    try {
        std::wstring message = ReportFormat::kSameReportsMessage;
        std::string ids = ReportFormat::kNoIdsText;
        std::optional<bool> same = CompareReportFiles(basePath, highlightedPath, message, ids);
        if (!same) {
            report1.reset(factory.Create());
            report1->Restore(basePath);
            report2.reset(factory.Create());
            report2->Restore(highlightedPath);
            same = report2->Compare(*report1, message, ids);
        }
        result.outcome = *same ? ReportComparison::Outcome::Same : ReportComparison::Outcome::Differs;
        result.message = std::move(message);
        result.ids = std::move(ids);
    } catch (const std::exception& error) {
        result.outcome = ReportComparison::Outcome::Failed;
        result.failure = error.what();
    } catch (...) {
        result.outcome = ReportComparison::Outcome::Failed;
        result.failure = "Compare failed with unknown error";
    }
    return result;
}

} // namespace Kova::DebugScriptCommands
