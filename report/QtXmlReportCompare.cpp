// Comparing two scene-graph reports element by element.
//
// "Report 2" is the report whose Compare runs, "Report 1" the one passed to it; messages name
// them so and the id text gives Report 2's id first. Both documents are walked depth first,
// pairing children by ascending ElementID (not by position), and the walk stops at the first
// pair that differs. Within that pair every check still runs and each difference replaces the
// message, so the message names the last of: id, element name, Type, Color. Only those four
// are compared; "Name" decides whether a subtree is skipped, and everything else (other
// attributes, text, comments, the DOCTYPE) is ignored.

#include "report/QtXmlReport.h"
#include "report/ReportFormat.h"

#include <QDomDocument>

#include <deque>
#include <utility>
#include <vector>

namespace Kova::DebugScriptCommands {

using ReportFormat::Attribute;
using ReportFormat::CollectChildren;
using ReportFormat::IdText;
using ReportFormat::ReadAttribute;

bool QtXmlReport::CompareImpl(const AReport& other, std::wstring& message, std::string& ids) const
{
    if (!m_document) {
        message = L"Nothing to compare";
        return false;
    }
    const auto* report1 = dynamic_cast<const QtXmlReport*>(&other);
    if (report1 == nullptr) {
        message = L"Report to compare not of the same type (Kova::DebugScriptCommands::QtXmlReport)";
        return false;
    }
    if (!report1->m_document || !report1->IsDefined()) {
        message = L"Report to compare is not fully defined or complete";
        return false;
    }

    const ChildMap roots2 = CollectChildren(*m_document);
    const ChildMap roots1 = CollectChildren(*report1->m_document);
    // A root without a readable id leaves nothing to walk; that is no evidence of a match.
    if (roots2.empty() && roots1.empty()) {
        message = L"Nothing to compare";
        return false;
    }
    if (roots2.size() != roots1.size()) {
        message = L"Root nodes are of different sizes";
        if (roots2.empty() || roots1.empty())
            return false;
    }
    return CompareChildMaps(roots2, roots1, message, ids);
}

namespace {

using Children = ReportFormat::Children;

// One level of the walk: the two child maps being paired and the next pair to visit. A frame is
// built in place and never moved, so its iterators stay valid.
struct WalkLevel {
    WalkLevel(Children report2Children, Children report1Children)
        : report2(std::move(report2Children)), report1(std::move(report1Children)), next2(report2.begin()),
          next1(report1.begin())
    {
    }
    WalkLevel(const WalkLevel&) = delete;
    WalkLevel& operator=(const WalkLevel&) = delete;

    bool Done() const { return next2 == report2.end() || next1 == report1.end(); }

    const Children report2;
    const Children report1;
    Children::const_iterator next2;
    Children::const_iterator next1;
};

} // namespace

// Depth first, as a recursion over the levels would go, but with the levels kept on the heap:
// under the sanitizers a recursive frame of this walk takes several kilobytes of stack.
bool QtXmlReport::CompareChildMaps(const ChildMap& report2, const ChildMap& report1, std::wstring& message,
                                   std::string& ids)
{
    bool same = true;
    std::deque<WalkLevel> levels;
    levels.emplace_back(report2, report1);
    while (!levels.empty()) {
        WalkLevel& level = levels.back();
        // A difference ends the walk at every level; otherwise a finished level hands back to its
        // parent's next pair.
        if (!same || level.Done()) {
            levels.pop_back();
            continue;
        }
        const auto& [id2, node2] = *level.next2++;
        const auto& [id1, node1] = *level.next1++;

        ids = IdText(id2, id1);
        if (id2 != id1) {
            message = L"Nodes have different element id";
            same = false;
        }
        if (node2.nodeName() != node1.nodeName()) {
            message = L"Nodes are of different types. Report 1 node is of type " +
                      ReportFormat::WideText(node1.nodeName()) + L". Report 2 node is of type " +
                      ReportFormat::WideText(node2.nodeName());
            same = false;
        }

        // Only Report 2's Name decides the skip, but Report 1 must have a Name too.
        const std::optional<QString> name2 = ReadAttribute(node2, Attribute::Name);
        if (name2 && ReportFormat::IsSkippedSubtree(*name2) && ReadAttribute(node1, Attribute::Name))
            continue;

        const std::optional<QString> type2 = ReadAttribute(node2, Attribute::Type);
        const std::optional<QString> type1 = ReadAttribute(node1, Attribute::Type);
        if (type2 && type1 && *type2 != *type1) {
            message = L"Nodes have different values for Type Attribute. Report 1 node has Type: " +
                      ReportFormat::WideText(*type1) + L". Report 2 node has Type: " + ReportFormat::WideText(*type2);
            same = false;
        }
        const std::optional<QString> color2 = ReadAttribute(node2, Attribute::Color);
        const std::optional<QString> color1 = ReadAttribute(node1, Attribute::Color);
        if (color2 && color1 && *color2 != *color1) {
            message = L"Nodes have different Color. Report 1 node has Color: " + ReportFormat::WideText(*color1) +
                      L". Report 2 node has Color: " + ReportFormat::WideText(*color2);
            same = false;
        }

        if (same) {
            ChildMap children2 = CollectChildren(node2);
            ChildMap children1 = CollectChildren(node1);
            if (children2.size() != children1.size()) {
                message = L"Nodes have different number of children";
                same = false;
            } else if (!children2.empty()) {
                levels.emplace_back(std::move(children2), std::move(children1));
            }
        }
    }
    return same;
}

} // namespace Kova::DebugScriptCommands
