#pragma once
// Comparing two saved scene-graph reports, answered as a result: the comparison that
// Debug.CompareSceneGraphReport runs and turns into its answer or its failure text, and that
// kova-script's snapshot.sceneGraph calls for its verdict, so that a difference is told from a
// file that cannot be compared without reading a text.
//
//   const ReportComparison result = CompareSceneGraphReports(basePath, highlightedPath);
//   if (result.outcome == ReportComparison::Outcome::Differs)
//       show(result.MismatchText());     // "Nodes have different Color. ..., the two reports ..."
//
// The highlighted file is "Report 2" in the texts, the base file "Report 1". Files as a view
// writes them are compared while they are read (StreamingCompare.h); any other file, and any
// fault, is restored into tables (ReportTable.h), which answer and fail exactly as restoring
// both into documents (QtXmlReport) and comparing those would. No document is built, so nothing
// large is left for the heap to merge after the comparison.

#include <string>

namespace Kova::DebugScriptCommands {

struct ReportComparison {
    enum class Outcome {
        Same,     // the reports match
        Differs,  // they do not, or the comparison found nothing to compare: message and ids
        Failed,   // a file could not be read or restored: failure
    };
    Outcome outcome = Outcome::Failed;
    // The comparison's message and id text (Report 2's id first; ReportFormat::kNoIdsText when
    // no pair was visited).
    std::wstring message;
    std::string ids;
    // Why the files could not be compared. These texts name no file and quote nothing of a
    // report, so they are ASCII.
    std::string failure;

    // The text a difference fails with: ReportFormat::MismatchText(message, ids), narrow text
    // of one byte per character.
    std::string MismatchText() const;
};

// Every failure, of whatever type, is answered as Failed with its text.
ReportComparison CompareSceneGraphReports(const std::wstring& basePath, const std::wstring& highlightedPath);

} // namespace Kova::DebugScriptCommands
