#pragma once
// Where a reporter's text goes: standard output as it is written, or a file written whole at the
// end of the run (a temporary file renamed into place), so that a reader never sees half of it.
//
//   ReportStream out(options.path, "TAP");   // empty path: standard output
//   out.Write("TAP version 13\n");
//   out.Finish();                            // throws Fatal when the file cannot be written

#include <QString>

#include <string>

namespace KovaScript {

class ReportStream {
public:
    ReportStream() = default;
    // `what` names the report in the error of a file that cannot be written.
    ReportStream(QString path, QString what) : m_path(std::move(path)), m_what(std::move(what)) {}

    void Write(const std::string& text);
    void Write(const QString& text) { Write(text.toStdString()); }
    void Finish();

    bool ToStandardOutput() const { return m_path.isEmpty(); }

private:
    QString m_path;
    QString m_what;
    std::string m_text;
};

// Whether a report's file can be written, found out before any script runs; throws Fatal naming
// the file and the cause when it cannot.
void CheckReportFile(const QString& path, const QString& what);

// How the reporters name a test: "SCRIPT › TEST", or "SCRIPT" for the script's own test case
// (the one named after the script).
QString TestLabel(const QString& script, const QString& test);

} // namespace KovaScript
