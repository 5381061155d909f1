/*
 * Compares two report files and folds the answer, or whatever was thrown, into one result. A
 * streaming comparison runs first; only when it gives no answer are both files restored into
 * tables and compared there.
 */
#include "report/ReportComparison.h"

#include "report/ReportFormat.h"
#include "report/ReportTable.h"
#include "report/StreamingCompare.h"

#include <exception>
#include <optional>

namespace Kova::DebugScriptCommands {

std::string ReportComparison::MismatchText() const
{
    return ReportFormat::MismatchText(message, ids);
}

ReportComparison CompareSceneGraphReports(const std::wstring& basePath, const std::wstring& highlightedPath)
{
    ReportComparison result;
    try {
        std::wstring message = ReportFormat::kSameReportsMessage;
        std::string ids = ReportFormat::kNoIdsText;
        std::optional<bool> same = CompareReportFiles(basePath, highlightedPath, message, ids);
        // An empty optional means undecided, unlike false, which is a difference already found and
        // needs no restore.
        if (!same) {
            ReportTable report1;
            report1.Restore(basePath);
            ReportTable report2;
            report2.Restore(highlightedPath);
            // The highlighted report goes first because the walk calls its first argument Report
            // 2.
            same = ReportTable::Compare(report2, report1, message, ids);
        }
        // Reached only after a comparison has finished, so a throw leaves message and ids empty.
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
