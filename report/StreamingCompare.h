#pragma once
// Comparing two report files while reading them, without building either document.
//
// Restoring a report of a million elements takes gigabytes of DOM nodes; comparing two of them
// needs only the path from the root to the elements being paired. This reads both files in
// lockstep and answers exactly what restoring both and comparing them would answer (verdict,
// message and id text), for the files a view writes:
//
//   - UTF-8, no byte order mark, no XML declaration naming another encoding, no control
//     characters;
//   - element and attribute names in ASCII;
//   - a DOCTYPE without an internal subset or an external identifier, or none;
//   - no entity references beyond the five predefined ones and character references, no CDATA
//     sections, no processing instructions;
//   - no tab, line feed or carriage return written as such inside an attribute value (the DOM's
//     parser keeps them where the streaming reader turns them into spaces);
//   - every element with an ElementID that reads as an integer, each element's children in
//     strictly ascending id order, and no deeper nesting than a restore accepts.
//
// Names are taken without a colon, the DOCTYPE with its name only, an XML declaration only at the
// very start and of version 1.0; ids only as "-?[0-9]+".
//
// A file outside that shape, one that cannot be opened, and any parse error give no answer,
// and the caller restores both files (into tables, ReportTable.h) and compares those, so that
// every error text and position is the DOM parser's own. Both files are read to their ends before an answer.
//
//   std::wstring message = L"Same Reports";
//   std::string ids = "Not Defined";
//   if (const std::optional<bool> same = CompareReportFiles(basePath, highlightedPath, message, ids))
//       ...   // as report2.Compare(report1, message, ids) after restoring both
//
// Report 1 is the first file, Report 2 the second, as in QtXmlReport::Compare. The message and
// the id text are changed only when there is an answer.

#include <cstddef>
#include <optional>
#include <string>

namespace Kova::DebugScriptCommands {

// How much of a file the comparison reads at a time; a piece of markup or a run of text longer
// than this makes the buffer grow to hold it.
inline constexpr std::size_t kStreamingBlockBytes = std::size_t{1} << 20;

std::optional<bool> CompareReportFiles(const std::wstring& report1Path, const std::wstring& report2Path,
                                       std::wstring& message, std::string& ids);

} // namespace Kova::DebugScriptCommands
