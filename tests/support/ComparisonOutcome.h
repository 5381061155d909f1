// What comparing two report files gives, by each of the comparison's ways (streaming, tables,
// documents), for tests and
// the fuzzer that hold one against the other: a verdict with its message and ids, or a failure.
#pragma once

#include "report/QtXmlReport.h"
#include "report/ReportTable.h"
#include "report/StreamingCompare.h"

#include <QString>

#include <exception>
#include <ostream>
#include <optional>
#include <string>

namespace Kova::DebugScriptCommands::Testing {

// What the compare command hands the comparison before it answers.
inline const std::wstring kCallerMessage = L"Same Reports";
inline const std::string kCallerIds = "Not Defined";

struct ComparisonOutcome {
    std::string failure;
    bool same = false;
    std::wstring message = kCallerMessage;
    std::string ids = kCallerIds;

    bool operator==(const ComparisonOutcome& other) const
    {
        return failure == other.failure && same == other.same && message == other.message && ids == other.ids;
    }
};

// How a test failure shows an outcome.
inline std::ostream& operator<<(std::ostream& stream, const ComparisonOutcome& outcome)
{
    if (!outcome.failure.empty())
        return stream << "failure \"" << outcome.failure << "\"";
    return stream << (outcome.same ? "same" : "different") << ", message \""
                  << QString::fromStdWString(outcome.message).toStdString() << "\", ids " << outcome.ids;
}

// Restores both files and compares the documents, in the order the command does.
inline ComparisonOutcome ThroughDocuments(const std::wstring& report1Path, const std::wstring& report2Path)
{
    ComparisonOutcome outcome;
    try {
        QtXmlReport report1;
        report1.Restore(report1Path);
        QtXmlReport report2;
        report2.Restore(report2Path);
        outcome.same = report2.Compare(report1, outcome.message, outcome.ids);
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

// Restores both files into tables and compares those, as the command does for files outside the
// streaming comparison's shape.
inline ComparisonOutcome ThroughTables(const std::wstring& report1Path, const std::wstring& report2Path)
{
    ComparisonOutcome outcome;
    try {
        ReportTable report1;
        report1.Restore(report1Path);
        ReportTable report2;
        report2.Restore(report2Path);
        outcome.same = ReportTable::Compare(report2, report1, outcome.message, outcome.ids);
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

// The streaming comparison's answer, or nothing when it declines the pair; `untouched` says
// whether a declined comparison left the message and the ids as the caller gave them.
inline std::optional<ComparisonOutcome> ThroughStreaming(const std::wstring& report1Path,
                                                         const std::wstring& report2Path, bool& untouched)
{
    ComparisonOutcome outcome;
    const std::optional<bool> same = CompareReportFiles(report1Path, report2Path, outcome.message, outcome.ids);
    untouched = outcome.message == kCallerMessage && outcome.ids == kCallerIds;
    if (!same)
        return std::nullopt;
    outcome.same = *same;
    return outcome;
}

} // namespace Kova::DebugScriptCommands::Testing
