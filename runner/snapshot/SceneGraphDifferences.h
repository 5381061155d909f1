#pragma once
// Every difference between two scene-graph reports, not only the first, in two ways.
//
// The whole report (ListReportDifferences), as a snapshot compares it by default: every element
// and every attribute it carries, lights and view objects included; numbers (and lists of
// numbers, "5.47 4.74 7.1") with a relative tolerance, any other value as text.
//
// The command's comparison (ListSceneGraphDifferences): Debug.CompareSceneGraphReport decides whether two reports match; this list explains its verdict.
// It walks both trees as the command does: children with a readable ElementID, by ascending id,
// the k-th of the baseline with the k-th of the actual report; only the element id, the element
// name and the attributes "Type" and "Color" are compared, and below an element whose "Name" in
// the actual report is "view_objects" or "kovalights" nothing is. Where the command stops at the
// first difference, the list goes on: it descends below elements that differ, and where the
// numbers of children differ it pairs the children by id and names those present in one report
// only. So the list is empty exactly when the command's verdict is true.
//
//   SceneGraphReport baseline = SceneGraphReport::Read("part.js.snapshots/tree.xml");
//   SceneGraphReport actual = SceneGraphReport::Read("kova-results/part.js/tree.xml");
//   baseline.RemoveSubtrees({"camera"});
//   actual.RemoveSubtrees({"camera"});
//   const SceneGraphDifferenceList list = ListSceneGraphDifferences(baseline, actual);
//   if (!list.Empty()) throw std::runtime_error(DescribeSceneGraphDifferences(list));

#include <QDomDocument>

#include <cstddef>
#include <string>
#include <vector>

namespace Kova::Snapshot {

// Deepest element nesting read, as the plug-in's report reader allows.
constexpr int kMaxSceneGraphDepth = 256;

class SceneGraphReport {
public:
    // Throws std::runtime_error naming the path and the cause: the file cannot be read, is not
    // well-formed XML (with the parser's message, line and column), or nests deeper than
    // kMaxSceneGraphDepth.
    static SceneGraphReport Read(const std::string& path);
    static SceneGraphReport FromText(const std::string& xml, const std::string& what);

    // Removes every element that one of `names` names, with everything below it: its "Name" is
    // the entry, or its element name is, in any case ("Camera" and "camera" name <camera>,
    // "face" every <face>), as the report names an element by its Name and else by its tag.
    void RemoveSubtrees(const std::vector<std::string>& names);
    // Removes the attributes called `names` from every element.
    void RemoveAttributes(const std::vector<std::string>& names);

    // The report's text as the plug-in writes it (one space of indentation per level).
    std::string Text() const;
    // Through WriteFileReplacing; throws std::runtime_error naming the path.
    void Save(const std::string& path) const;

    const QDomDocument& Document() const { return m_document; }

private:
    SceneGraphReport() = default;
    QDomDocument m_document;
};

enum class DifferenceKind {
    NoRoot,          // a report without a root element carrying a readable ElementID
    ElementId,       // paired elements with different ids
    ElementName,     // paired elements with different element names
    Type,            // different "Type" values
    Color,           // different "Color" values
    ChildCount,      // different numbers of children with readable ids
    OnlyInBaseline,  // an element whose id only the baseline has among its siblings
    OnlyInActual,    // an element whose id only the actual report has among its siblings
    Attribute,       // whole report: an attribute with different values in the two
    AttributeOnlyInBaseline, // whole report: an attribute only the baseline's element of a pair has
    AttributeOnlyInActual,   // whole report: an attribute only the actual report's element has
};

// "root element", "element id", "element name", "Type", "Color", "number of children",
// "only in the baseline", "only in the actual report", "attribute", "attribute only in the baseline",
// "attribute only in the actual report".
const char* DifferenceKindText(DifferenceKind kind);

struct SceneGraphDifference {
    // From the root: each element's "Name" (its element name in angle brackets when it has
    // none) and id, as "scene#1 / box#2 / <face>#3"; the baseline's where the two differ.
    std::string path;
    DifferenceKind kind = DifferenceKind::ElementId;
    // For the attribute kinds, the value of each side ("" for the side that lacks it).
    std::string baseline;
    std::string actual;
    // The attribute's name, for the attribute kinds.
    std::string attribute = {};
};

// What differs, as a reader sees it: the attribute's name for the attribute kinds, the kind's
// text for the others.
std::string DifferenceSubject(const SceneGraphDifference& difference);

struct SceneGraphDifferenceList {
    // The first `keep` differences in the order of the walk (depth first).
    std::vector<SceneGraphDifference> listed;
    // All of them.
    std::size_t total = 0;

    bool Empty() const { return total == 0; }
};

SceneGraphDifferenceList ListSceneGraphDifferences(const SceneGraphReport& baseline, const SceneGraphReport& actual,
                                                   std::size_t keep = 1000);

// Numbers within `tolerance` of each other relative to the larger magnitude are equal: 1e-6
// forgives the last digit of "%g" output of a float and nothing a user would see.
constexpr double kDefaultReportTolerance = 1e-6;

// Pairs elements as the command does (by ascending ElementID), but compares every element's name
// and all its attributes and skips no subtree; empty exactly when the two reports hold the same.
// `tolerance` is finite and not negative.
SceneGraphDifferenceList ListReportDifferences(const SceneGraphReport& baseline, const SceneGraphReport& actual,
                                               double tolerance = kDefaultReportTolerance, std::size_t keep = 1000);

// Two attribute values the whole-report comparison takes as equal: the same text, or the same
// count of whitespace-separated numbers, each pair within `tolerance` (relative).
bool ReportValuesMatch(const QString& baseline, const QString& actual, double tolerance);

// One line per difference, at most `limit`, then "… and N more":
//   scene#1 / box#2: Color: "red" in the baseline, "blue" in the actual report
//   scene#1: number of children: 3 in the baseline, 2 in the actual report
//   scene#1 / cone#9: only in the baseline
//   scene#1 / camera#2: Position: "5 4 7" in the baseline, "6 4 7" in the actual report
//   scene#1 / box#3: Hidden: only in the actual report ("true")
std::string DescribeSceneGraphDifference(const SceneGraphDifference& difference);
std::string DescribeSceneGraphDifferences(const SceneGraphDifferenceList& list, std::size_t limit = 50);

} // namespace Kova::Snapshot
