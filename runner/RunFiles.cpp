/*
 * Writes the report files that the options ask for and turns a failure of either into Fatal, so
 * that a run which could not deliver its report does not end as passed.
 */
#include "RunFiles.h"

#include "Fatal.h"
#include "JUnitReport.h"

#include "snapshot/HtmlReport.h"

#include <exception>

namespace KovaScript {

void WriteJUnitOrFail(const Options& options, const std::vector<ScriptResult>& results)
{
    if (options.junitPath.isEmpty())
        return;
    QString error;
    // This writer reports failure by its return value, the HTML one by an exception.
    if (!WriteJUnitReport(options.junitPath, results, error))
        throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2").arg(options.junitPath, error).toStdString());
}

void WriteHtmlOrFail(const Options& options, const std::vector<ScriptResult>& results,
                     const std::vector<std::vector<TestAttachment>>& attachments, double seconds)
{
    if (options.htmlFolder.isEmpty())
        return;
    try {
        // Building the report is inside the try as well, so its exceptions also name the folder.
        Kova::Snapshot::WriteHtmlReport(ReportOf(results, attachments, seconds), options.htmlFolder.toStdString());
    } catch (const std::exception& error) {
        throw Fatal(QStringLiteral("cannot write the HTML report '%1': %2")
                        .arg(options.htmlFolder, QString::fromUtf8(error.what()))
                        .toStdString());
    }
}

} // namespace KovaScript
