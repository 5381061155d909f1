/*
 * Sends text straight to standard output when the path is empty, and otherwise gathers it in
 * memory until Finish writes the file in one step. Without a call of Finish, no file appears.
 */
#include "ReportStream.h"

#include "Fatal.h"
#include "Output.h"

#include "common/AtomicFile.h"

namespace KovaScript {

void ReportStream::Write(const std::string& text)
{
    if (m_path.isEmpty())
        WriteOut(text);
    else
        m_text += text;
}

void ReportStream::Finish()
{
    if (m_path.isEmpty())
        return;
    std::string cause;
    if (!Kova::WriteFileAtomically(m_path.toStdString(), m_text, &cause))
        throw Fatal(QStringLiteral("cannot write %1 file '%2': %3")
                        .arg(m_what, m_path, QString::fromStdString(cause))
                        .toStdString());
}

void CheckReportFile(const QString& path, const QString& what)
{
    std::string cause;
    if (!Kova::CanWriteFile(path.toStdString(), &cause))
        throw Fatal(QStringLiteral("cannot write %1 file '%2': %3")
                        .arg(what, path, QString::fromStdString(cause))
                        .toStdString());
}

QString TestLabel(const QString& script, const QString& test)
{
    // Script "a.js" with test "counts" gives "a.js › counts"; with test "a.js" it gives "a.js".
    return test == script ? script : script + QStringLiteral(" ") + QChar(0x203A) + QStringLiteral(" ") + test;
}

} // namespace KovaScript
