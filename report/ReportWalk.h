#pragma once
// The walk of a comparison over two restored reports, whatever holds them (documents, tables).
//
// "Report 2" is the report whose comparison runs, "Report 1" the other; messages name them so
// and the id text gives Report 2's id first. Both are walked depth first, pairing children by
// ascending ElementID (not by position), and the walk stops at the first pair that differs.
// Within that pair every check still runs and each difference replaces the message, so the
// message names the last of: id, element name, Type, Color. "Name" decides whether a subtree is
// skipped; nothing else is read.
//
// A Source tells the walk about its nodes:
//
//   using Node = ...;                                     what a child pairs with its id
//   std::vector<std::pair<std::int32_t, Node>> Children(const Node&) const
//                                                         as ReportFormat::CollectChildren
//   NAME Name(const Node&) const                          the element's name (a QString)
//   bool SkipsSubtree(const Node&) const                  its Name is one of the skipped ones
//   bool HasName(const Node&) const                       it has a Name at all
//   VALUE Read(const Node&, Attribute) const              Type or Color: empty when missing,
//                                                         else a QString behind operator*
//
//   const bool same = ReportFormat::WalkReports(report2, roots2, report1, roots1, message, ids);

#include "report/ReportFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Kova::ReportFormat {

template <typename Source>
bool WalkReports(const Source& report2, std::vector<std::pair<std::int32_t, typename Source::Node>> roots2,
                 const Source& report1, std::vector<std::pair<std::int32_t, typename Source::Node>> roots1,
                 std::wstring& message, std::string& ids)
{
    using Pairs = std::vector<std::pair<std::int32_t, typename Source::Node>>;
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

    // One level of the walk: the two lists of children being paired and the next pair to visit.
    // The levels are kept on the heap: under the sanitizers a recursive frame of this walk takes
    // several kilobytes of stack.
    struct Level {
        Pairs report2;
        Pairs report1;
        std::size_t next = 0;

        bool Done() const { return next >= report2.size() || next >= report1.size(); }
    };
    bool same = true;
    std::vector<Level> levels;
    levels.push_back(Level{std::move(roots2), std::move(roots1)});
    while (!levels.empty()) {
        Level& level = levels.back();
        // A difference ends the walk at every level; otherwise a finished level hands back to its
        // parent's next pair.
        if (!same || level.Done()) {
            levels.pop_back();
            continue;
        }
        const auto [id2, node2] = level.report2[level.next];
        const auto [id1, node1] = level.report1[level.next];
        ++level.next;

        ids = IdText(id2, id1);
        if (id2 != id1) {
            message = L"Nodes have different element id";
            same = false;
        }
        const auto name2 = report2.Name(node2);
        const auto name1 = report1.Name(node1);
        if (name2 != name1) {
            message = L"Nodes are of different types. Report 1 node is of type " + WideText(name1) +
                      L". Report 2 node is of type " + WideText(name2);
            same = false;
        }

        // Only Report 2's Name decides the skip, but Report 1 must have a Name too.
        if (report2.SkipsSubtree(node2) && report1.HasName(node1))
            continue;

        const auto type2 = report2.Read(node2, Attribute::Type);
        const auto type1 = report1.Read(node1, Attribute::Type);
        if (type2 && type1 && *type2 != *type1) {
            message = L"Nodes have different values for Type Attribute. Report 1 node has Type: " + WideText(*type1) +
                      L". Report 2 node has Type: " + WideText(*type2);
            same = false;
        }
        const auto color2 = report2.Read(node2, Attribute::Color);
        const auto color1 = report1.Read(node1, Attribute::Color);
        if (color2 && color1 && *color2 != *color1) {
            message = L"Nodes have different Color. Report 1 node has Color: " + WideText(*color1) +
                      L". Report 2 node has Color: " + WideText(*color2);
            same = false;
        }

        if (same) {
            Pairs children2 = report2.Children(node2);
            Pairs children1 = report1.Children(node1);
            if (children2.size() != children1.size()) {
                message = L"Nodes have different number of children";
                same = false;
            } else if (!children2.empty()) {
                // The reference into levels is not used after this.
                levels.push_back(Level{std::move(children2), std::move(children1)});
            }
        }
    }
    return same;
}

} // namespace Kova::ReportFormat
