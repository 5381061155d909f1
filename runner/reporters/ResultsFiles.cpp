/*
 * Turns the shared run record into the JUnit file and the HTML report, reading it only when the
 * run ends, so the record must have heard of the last script's end before either stage runs.
 */
#include "ResultsFiles.h"

#include "Fatal.h"
#include "JUnitReport.h"
#include "SnapshotReport.h"

#include "snapshot/HtmlReport.h"

#include <exception>

namespace KovaScript {

void JUnitReporter::RunEnds()
{
    if (m_path.isEmpty())
        return;
    QString error;
    if (!WriteJUnitReport(m_path, m_record.Results(), error))
        throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2").arg(m_path, error).toStdString());
}

void HtmlReporter::RunEnds()
{
    if (m_folder.isEmpty())
        return;
    // Any std::exception, whether from building the report or from writing it, leaves here as a
    // Fatal naming the folder.
    try {
        Kova::Snapshot::WriteHtmlReport(ReportOf(m_record.Results(), m_record.Attachments(), m_record.Seconds()),
                                        m_folder.toStdString());
    } catch (const std::exception& error) {
        throw Fatal(QStringLiteral("cannot write the HTML report '%1': %2")
                        .arg(m_folder, QString::fromUtf8(error.what()))
                        .toStdString());
    }
}

} // namespace KovaScript
