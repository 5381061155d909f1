#pragma once
// A report file restored into a compact table for comparing, in place of a DOM document.
//
// Comparing two restored reports reads, of each element, its name, its ElementID, whether it
// has a Name and whether that Name marks a skipped subtree, its Type and Color, and its children
// in document order. The table keeps just that, in flat arrays with each distinct name and value
// held once: 28 bytes an element where the DOM takes several hundred (a file whose Type or
// Color differs at every element also holds each of those texts once). The file is parsed by
// the DOM's own parser with the same guards as QtXmlReport::Restore (DepthLimitedParse.h), so
// every failure, its text, line and column are exactly the restore's; and the comparison follows
// the same walk as the documents' (ReportWalk.h).
//
//   ReportTable report1;
//   report1.Restore(basePath);            // throws ReportError, as QtXmlReport::Restore does
//   ReportTable report2;
//   report2.Restore(highlightedPath);
//   const bool same = ReportTable::Compare(report2, report1, message, ids);

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Kova::DebugScriptCommands {

class ReportTable {
public:
    // Replaces what the table held. Throws ReportError with the restore's texts; a failed restore
    // leaves the table empty.
    void Restore(const std::wstring& path);

    // As report2.Compare(report1, message, ids) on the two restored documents.
    static bool Compare(const ReportTable& report2, const ReportTable& report1, std::wstring& message,
                        std::string& ids);

private:
    friend class ReportTableBuilder;

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Element {
        std::uint32_t name = kNone;        // into m_texts
        std::uint32_t type = kNone;        // into m_texts; kNone without a Type
        std::uint32_t color = kNone;       // into m_texts; kNone without a Color
        std::uint32_t firstChild = kNone;  // element children in document order
        std::uint32_t nextSibling = kNone;
        std::int32_t id = 0;
        std::uint8_t flags = 0;
    };
    enum Flag : std::uint8_t { kHasId = 1, kHasName = 2, kSkippedName = 4 };

    using Children = std::vector<std::pair<std::int32_t, std::uint32_t>>;
    // As ReportFormat::CollectChildren: the children with a readable id, by ascending id, the
    // first in document order where ids repeat.
    Children CollectChildren(std::uint32_t element) const;
    // The table's elements as the comparison's walk reads them (ReportWalk.h).
    struct Walk;

    // m_elements[0] is the document, whose children are the top-level elements.
    std::vector<Element> m_elements;
    std::vector<QString> m_texts;
};

} // namespace Kova::DebugScriptCommands
