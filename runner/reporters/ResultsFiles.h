#pragma once
// The files a run writes at its end from its record: the JUnit file (--junit) and the HTML report
// (--html). Without its option, each does nothing; a file that cannot be written throws Fatal
// naming it and the cause.

#include "RunRecord.h"

#include <QString>

namespace KovaScript {

class JUnitReporter : public RunReporter {
public:
    JUnitReporter(const RunRecord& record, QString path) : m_record(record), m_path(std::move(path)) {}
    void RunEnds() override;

private:
    const RunRecord& m_record;
    QString m_path;
};

class HtmlReporter : public RunReporter {
public:
    HtmlReporter(const RunRecord& record, QString folder) : m_record(record), m_folder(std::move(folder)) {}
    void RunEnds() override;

private:
    const RunRecord& m_record;
    QString m_folder;
};

} // namespace KovaScript
