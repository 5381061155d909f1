/*
 * Loads scene-graph reports as DOM documents, optionally strips subtrees or attributes from them,
 * and lists how two of them differ. Text passes a nesting check before the DOM parser runs, and
 * stripping has to happen before the comparison, which only reads the trees. Both public
 * comparisons run the same walk over a stack of element pairs and differ only in the Walk settings
 * they hand it. The walk feeds a collector that counts every difference but stores a limited
 * number, and the describing functions turn that list into text.
 */
#include "snapshot/SceneGraphDifferences.h"

#include "snapshot/FileWriting.h"

#include "report/ReportFormat.h"

#include <QByteArray>
#include <QSet>
#include <QXmlStreamReader>

#include <QDomElement>
#include <QDomNamedNodeMap>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Kova::Snapshot {

namespace {

// The walk reads a report exactly as the comparison does.
using ReportFormat::Attribute;
using ReportFormat::Children;
using ReportFormat::CollectChildren;
using ReportFormat::IsSkippedSubtree;
using ReportFormat::ReadAttribute;

// A report of a million elements is some hundred megabytes.
constexpr std::uint64_t kMaxReportBytes = 1ull << 30;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Measures the nesting with a streaming reader, which builds nothing, before the DOM parser
// (which recurses once per level) sees the text.
void CheckNesting(const QByteArray& bytes, const std::string& what)
{
    // The reader checks well-formedness as it goes, so malformed text usually fails here and not
    // in the DOM parser; both failures carry the same wording.
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The root counts as level 1, so 256 nested levels pass and the start tag of level 257
            // throws.
            if (++depth > kMaxSceneGraphDepth)
                throw std::runtime_error(what + ": the report nests deeper than " +
                                         std::to_string(kMaxSceneGraphDepth) + " levels (at line " +
                                         std::to_string(reader.lineNumber()) + ")");
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // atEnd() also becomes true on a parse error, so the loop above ends normally on broken or
    // truncated text and the error has to be asked for here.
    if (reader.hasError())
        throw std::runtime_error(what + ": not a well-formed report: " + Utf8(reader.errorString()) + " at line " +
                                 std::to_string(reader.lineNumber()) + ", column " +
                                 std::to_string(reader.columnNumber()));
}

// One step of a path: an element with id 2 gives "box#2" when its Name is "box", and "<face>#2"
// when it has no Name and its tag is face.
std::string Segment(const QDomNode& node, std::int32_t id)
{
    const std::optional<QString> name = ReadAttribute(node, Attribute::Name);
    const std::string label = name ? Utf8(*name) : "<" + Utf8(node.nodeName()) + ">";
    return label + "#" + std::to_string(id);
}

// The path of a pair's parents, shared by its children and spelled out only when a difference
// needs it: most pairs of a large report have none.
struct PathLink {
    // Null for a root. Each link owns its parent, so a chain stays valid after the pair that
    // created it has left the walk's stack.
    std::shared_ptr<const PathLink> parent;
    QDomNode node;
    std::int32_t id;
};

// Follows the links from the element up to the root, then writes them in reverse, so that the root
// comes first: "scene#1 / box#2". The argument is only read during the call, which is why a link
// on the caller's stack will do.
std::string Spelled(const PathLink* link)
{
    std::vector<const PathLink*> links;
    for (; link != nullptr; link = link->parent.get())
        links.push_back(link);
    std::string path;
    for (auto at = links.rbegin(); at != links.rend(); ++at)
        path += (path.empty() ? "" : " / ") + Segment((*at)->node, (*at)->id);
    return path;
}

// Gathers the result of one walk. The total grows with every Add, while the stored entries stop at
// `keep`; since Empty() looks at the total, even a `keep` of 0 gives the right verdict.
class DifferenceCollector {
public:
    explicit DifferenceCollector(std::size_t keep) : m_keep(keep) {}

    void Add(const std::string& path, DifferenceKind kind, std::string baseline, std::string actual,
             std::string attribute = {})
    {
        // Counted before the limit is checked: with `keep` at 1000 and 1200 differences, the list
        // holds the first 1000 and the total says 1200.
        ++m_list.total;
        if (m_list.listed.size() < m_keep)
            m_list.listed.push_back({path, kind, std::move(baseline), std::move(actual), std::move(attribute)});
    }
    // Moves the list out, so the collector is finished after this call.
    SceneGraphDifferenceList Take() { return std::move(m_list); }

private:
    std::size_t m_keep;
    SceneGraphDifferenceList m_list;
};

// Two elements the walk pairs, or one that only one report has among its siblings.
struct Pair {
    // For a one-sided pair the other side holds id 0 and a null node as fillers; ComparePair must
    // look at `side` before it reads either.
    enum class Side { Both, BaselineOnly, ActualOnly };
    Side side;
    std::int32_t baselineId;
    QDomNode baseline;
    std::int32_t actualId;
    QDomNode actual;
    // The link of the element above, shared by all its child pairs; null for the root pair.
    std::shared_ptr<const PathLink> parent;
};

// How a pair's own content is compared: the command's way (ids, names, Type and Color, skipped
// subtrees) when `wholeReport` is off.
struct Walk {
    // The tolerance below has an effect only when this is on; the command's way compares Type and
    // Color as exact text.
    bool wholeReport = false;
    double tolerance = kDefaultReportTolerance;
};

// Every attribute but ElementID, which pairs the elements, by name so that the list does not
// depend on the order the parser keeps them in.
std::vector<QString> AttributeNames(const QDomNode& baseline, const QDomNode& actual)
{
    std::vector<QString> names;
    // Collects from both elements, so an attribute that only one of them carries is in the list
    // too. QDomNode is a handle to shared data, so these copies don't duplicate the elements.
    for (const QDomNode& node : {baseline, actual}) {
        const QDomNamedNodeMap attributes = node.attributes();
        for (int index = 0; index < attributes.count(); ++index)
            names.push_back(attributes.item(index).nodeName());
    }
    std::sort(names.begin(), names.end());
    // std::unique drops only adjacent repeats, so it relies on the sort just above; without it an
    // attribute present on both sides could be compared and counted twice.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const QString id = ReportFormat::AttributeName(Attribute::ElementId);
    names.erase(std::remove(names.begin(), names.end(), id), names.end());
    return names;
}

// `path` is a callback so that the path is built only once a difference is found; a pair whose
// attributes all match never pays for it.
void CompareAllAttributes(const Pair& pair, const Walk& walk, DifferenceCollector& differences,
                          const std::function<const std::string&()>& path)
{
    const QDomNamedNodeMap baselineAttributes = pair.baseline.attributes();
    const QDomNamedNodeMap actualAttributes = pair.actual.attributes();
    for (const QString& name : AttributeNames(pair.baseline, pair.actual)) {
        const QDomNode inBaseline = baselineAttributes.namedItem(name);
        const QDomNode inActual = actualAttributes.namedItem(name);
        const std::string attribute = Utf8(name);
        // namedItem gives a null node for a missing attribute, for which isAttr() is false. This
        // separates an absent attribute from one with an empty value: absent against "" is a
        // difference, though both sides are then listed as "".
        if (!inBaseline.isAttr() || !inActual.isAttr()) {
            differences.Add(path(),
                            inBaseline.isAttr() ? DifferenceKind::AttributeOnlyInBaseline
                                                : DifferenceKind::AttributeOnlyInActual,
                            inBaseline.isAttr() ? Utf8(inBaseline.toAttr().value()) : "",
                            inActual.isAttr() ? Utf8(inActual.toAttr().value()) : "", attribute);
            // The value comparison below needs the attribute on both sides.
            continue;
        }
        const QString baselineValue = inBaseline.toAttr().value();
        const QString actualValue = inActual.toAttr().value();
        if (!ReportValuesMatch(baselineValue, actualValue, walk.tolerance))
            differences.Add(path(), DifferenceKind::Attribute, Utf8(baselineValue), Utf8(actualValue), attribute);
    }
}

// Compares one pair and appends its children's pairs to `next`, by ascending id.
void ComparePair(const Pair& pair, const Walk& walk, DifferenceCollector& differences, std::vector<Pair>& next)
{
    if (pair.side == Pair::Side::BaselineOnly) {
        // A temporary link on the stack is enough here: nothing below a one-sided element is
        // walked, so no child pair will need to share it. The element itself counts as one
        // difference, however large its subtree is.
        const PathLink self{pair.parent, pair.baseline, pair.baselineId};
        differences.Add(Spelled(&self),
                        DifferenceKind::OnlyInBaseline, "present", "absent");
        return;
    }
    if (pair.side == Pair::Side::ActualOnly) {
        const PathLink self{pair.parent, pair.actual, pair.actualId};
        differences.Add(Spelled(&self), DifferenceKind::OnlyInActual,
                        "absent", "present");
        return;
    }
    // Holds the baseline's node and id, so paths show the baseline's name where the two sides
    // differ. It goes on the heap because the child pairs appended below keep it after this
    // function returns.
    const auto link = std::make_shared<const PathLink>(PathLink{pair.parent, pair.baseline, pair.baselineId});
    std::optional<std::string> spelled;
    // Spells the path on first use and keeps it for the pair's other differences. The returned
    // reference points into the local `spelled`, so it is valid only during this call; Add copies
    // it into the entry.
    const auto path = [&]() -> const std::string& {
        if (!spelled)
            spelled = Spelled(link.get());
        return *spelled;
    };
    if (pair.baselineId != pair.actualId)
        differences.Add(path(), DifferenceKind::ElementId, std::to_string(pair.baselineId),
                        std::to_string(pair.actualId));
    if (pair.baseline.nodeName() != pair.actual.nodeName())
        differences.Add(path(), DifferenceKind::ElementName, Utf8(pair.baseline.nodeName()),
                        Utf8(pair.actual.nodeName()));

    if (walk.wholeReport) {
        CompareAllAttributes(pair, walk, differences, path);
    } else {
        // Only the actual report's Name decides the skip, but the baseline must have a Name too.
        const std::optional<QString> actualName = ReadAttribute(pair.actual, Attribute::Name);
        // This comes after the id and element name checks, so those are still compared for the
        // skipped element itself; its Type, its Color and everything below it are not.
        if (actualName && IsSkippedSubtree(*actualName) && ReadAttribute(pair.baseline, Attribute::Name))
            return;

        for (const auto& [attribute, kind] :
             {std::pair{Attribute::Type, DifferenceKind::Type}, {Attribute::Color, DifferenceKind::Color}}) {
            const std::optional<QString> baselineValue = ReadAttribute(pair.baseline, attribute);
            const std::optional<QString> actualValue = ReadAttribute(pair.actual, attribute);
            // An attribute missing on either side is not a difference here, unlike in the
            // whole-report comparison, which lists it as present on one side only.
            if (baselineValue && actualValue && *baselineValue != *actualValue)
                differences.Add(path(), kind, Utf8(*baselineValue), Utf8(*actualValue));
        }
    }

    const Children baselineChildren = CollectChildren(pair.baseline);
    const Children actualChildren = CollectChildren(pair.actual);
    // Equal counts pair by position, even where ids differ: children 1, 2 against 1, 3 give the
    // pairs 1-1 and 2-3, and the second is reported as a different element id and then still
    // walked.
    if (baselineChildren.size() == actualChildren.size()) {
        for (std::size_t k = 0; k < baselineChildren.size(); ++k)
            next.push_back({Pair::Side::Both, baselineChildren[k].first, baselineChildren[k].second, actualChildren[k].first,
                            actualChildren[k].second, link});
        return;
    }
    // The counts are one difference of their own, in addition to the one-sided children found by
    // the merge below.
    differences.Add(path(), DifferenceKind::ChildCount, std::to_string(baselineChildren.size()),
                    std::to_string(actualChildren.size()));
    // With different numbers the k-th children no longer correspond; those with the same id do.
    auto inBaseline = baselineChildren.begin();
    auto inActual = actualChildren.begin();
    // A merge of two lists that must both be in ascending id order. Baseline 1, 2, 4 against
    // actual 1, 3 gives 1 on both sides, 2 only in the baseline, 3 only in the actual report and 4
    // only in the baseline. When one list is used up, the rest of the other becomes one-sided.
    while (inBaseline != baselineChildren.end() || inActual != actualChildren.end()) {
        if (inActual == actualChildren.end() ||
            (inBaseline != baselineChildren.end() && inBaseline->first < inActual->first)) {
            next.push_back({Pair::Side::BaselineOnly, inBaseline->first, inBaseline->second, 0, QDomNode(), link});
            ++inBaseline;
        } else if (inBaseline == baselineChildren.end() || inActual->first < inBaseline->first) {
            next.push_back({Pair::Side::ActualOnly, 0, QDomNode(), inActual->first, inActual->second, link});
            ++inActual;
        } else {
            // Both iterators move on together, so a repeated id is matched one for one: 2, 2
            // against a single 2 gives one pair and one baseline-only element.
            next.push_back({Pair::Side::Both, inBaseline->first, inBaseline->second, inActual->first,
                            inActual->second, link});
            ++inBaseline;
            ++inActual;
        }
    }
}

} // namespace

// The path doubles as the description in parse errors, so a bad file is named in the message.
SceneGraphReport SceneGraphReport::Read(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path, kMaxReportBytes);
    return FromText(std::string(bytes.begin(), bytes.end()), path);
}

SceneGraphReport SceneGraphReport::FromText(const std::string& xml, const std::string& what)
{
    const QByteArray bytes = QByteArray::fromStdString(xml);
    // Has to run before setContent, whose recursion grows with the nesting.
    CheckNesting(bytes, what);
    SceneGraphReport report;
    QString message;
    int line = 0;
    int column = 0;
    if (!report.m_document.setContent(bytes, &message, &line, &column))
        throw std::runtime_error(what + ": not a well-formed report: " + Utf8(message) + " at line " +
                                 std::to_string(line) + ", column " + std::to_string(column));
    return report;
}

// An entry is tried in two ways: against the Name exactly, and against the tag without regard to
// case. The entry "Camera" removes any <camera> element, but an element of another tag whose Name
// is "camera" stays.
void SceneGraphReport::RemoveSubtrees(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    QSet<QString> removed, removedTags;
    for (const std::string& name : names) {
        removed.insert(QString::fromStdString(name));
        removedTags.insert(QString::fromStdString(name).toLower());
    }
    // Depth first without recursion; a removed element's children are never visited.
    std::vector<QDomNode> pending{m_document};
    while (!pending.empty()) {
        const QDomNode node = pending.back();
        pending.pop_back();
        for (QDomNode child = node.firstChild(); !child.isNull();) {
            // Fetched before the removal, because a detached node no longer has a next sibling and
            // the loop would end early.
            const QDomNode following = child.nextSibling();
            const std::optional<QString> name = child.isElement() ? ReadAttribute(child, Attribute::Name) : std::nullopt;
            if (child.isElement() &&
                ((name && removed.contains(*name)) || removedTags.contains(child.nodeName().toLower()))) {
                QDomNode parent = child.parentNode();
                parent.removeChild(child);
            } else if (child.hasChildNodes()) {
                pending.push_back(child);
            }
            child = following;
        }
    }
}

// Names are matched exactly, including case, and an element without the attribute is left as it
// is. Attributes removed from only one of two reports would show up as one-sided in the
// whole-report comparison.
void SceneGraphReport::RemoveAttributes(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    std::vector<QDomNode> pending{m_document};
    while (!pending.empty()) {
        const QDomNode node = pending.back();
        pending.pop_back();
        for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            for (const std::string& name : names)
                child.removeAttribute(QString::fromStdString(name));
            pending.push_back(child);
        }
    }
}

// Indents by one space per level and returns UTF-8, so the text can differ in layout from what was
// read.
std::string SceneGraphReport::Text() const { return m_document.toString(1).toUtf8().toStdString(); }

void SceneGraphReport::Save(const std::string& path) const { WriteFileReplacing(path, Text()); }

const char* DifferenceKindText(DifferenceKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points out a
    // new kind here. The return after the switch covers a value outside the enumeration.
    switch (kind) {
    case DifferenceKind::NoRoot:
        return "root element";
    case DifferenceKind::ElementId:
        return "element id";
    case DifferenceKind::ElementName:
        return "element name";
    case DifferenceKind::Type:
        return "Type";
    case DifferenceKind::Color:
        return "Color";
    case DifferenceKind::ChildCount:
        return "number of children";
    case DifferenceKind::OnlyInBaseline:
        return "only in the baseline";
    case DifferenceKind::OnlyInActual:
        return "only in the actual report";
    case DifferenceKind::Attribute:
        return "attribute";
    case DifferenceKind::AttributeOnlyInBaseline:
        return "attribute only in the baseline";
    case DifferenceKind::AttributeOnlyInActual:
        return "attribute only in the actual report";
    }
    return "difference";
}

namespace {

// The walk behind both public comparisons. It uses an explicit stack in place of recursion and
// finishes one child's whole subtree before going to the next sibling, which decides which
// differences come first and are kept.
SceneGraphDifferenceList ListDifferences(const SceneGraphReport& baseline, const SceneGraphReport& actual,
                                         const Walk& walk, std::size_t keep)
{
    DifferenceCollector differences(keep);
    const Children baselineRoots = CollectChildren(baseline.Document());
    const Children actualRoots = CollectChildren(actual.Document());
    if (baselineRoots.empty() || actualRoots.empty()) {
        // Nothing to walk is no evidence of a match.
        const char* present = "an element with an ElementID";
        // Counts as a difference even when both reports lack a root, so two empty reports are
        // never taken as matching.
        differences.Add("(document)", DifferenceKind::NoRoot, baselineRoots.empty() ? "none" : present,
                        actualRoots.empty() ? "none" : present);
        return differences.Take();
    }
    // A document has one root element; the pairs below it are walked depth first, in the order
    // the command visits them.
    std::vector<Pair> pending;
    // Pushed from last to first, so that the first is popped first. `k-- > 0` tests before it
    // decrements, which lets the unsigned index reach 0 without wrapping around. The roots are
    // paired whatever their ids are; ComparePair reports ids that differ.
    for (std::size_t k = std::min(baselineRoots.size(), actualRoots.size()); k-- > 0;)
        pending.push_back({Pair::Side::Both, baselineRoots[k].first, baselineRoots[k].second, actualRoots[k].first,
                           actualRoots[k].second, nullptr});
    std::vector<Pair> children;
    while (!pending.empty()) {
        // Moved out before the pop, which destroys the stack's entry.
        const Pair pair = std::move(pending.back());
        pending.pop_back();
        children.clear();
        ComparePair(pair, walk, differences, children);
        // ComparePair appends children in ascending id order, and reversing them puts the lowest
        // id on top of the stack. Children 1, 2, 3 are pushed as 3, 2, 1 and visited as 1, 2, 3.
        std::move(children.rbegin(), children.rend(), std::back_inserter(pending));
    }
    return differences.Take();
}

} // namespace

SceneGraphDifferenceList ListSceneGraphDifferences(const SceneGraphReport& baseline, const SceneGraphReport& actual,
                                                   std::size_t keep)
{
    // A default Walk selects the command's way.
    return ListDifferences(baseline, actual, Walk{}, keep);
}

SceneGraphDifferenceList ListReportDifferences(const SceneGraphReport& baseline, const SceneGraphReport& actual,
                                               double tolerance, std::size_t keep)
{
    return ListDifferences(baseline, actual, Walk{true, tolerance}, keep);
}

bool ReportValuesMatch(const QString& baseline, const QString& actual, double tolerance)
{
    // Settles equal text of any kind, including two empty values; from here on only lists of
    // numbers can still match.
    if (baseline == actual)
        return true;
    const QVector<QStringRef> baselineParts = baseline.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QVector<QStringRef> actualParts = actual.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty value against a blank one ends here as different, as do lists of unequal length.
    if (baselineParts.isEmpty() || baselineParts.size() != actualParts.size())
        return false;
    for (int index = 0; index < baselineParts.size(); ++index) {
        // QStringRef::toDouble reads the C locale's numbers, as the report writes them.
        bool baselineIsNumber = false;
        bool actualIsNumber = false;
        const double b = baselineParts[index].toDouble(&baselineIsNumber);
        const double a = actualParts[index].toDouble(&actualIsNumber);
        // One part that is not a finite number rejects the whole value: "1 red" and "1.0 red"
        // differ although their words agree. "nan" and "inf" match only as identical text, above.
        if (!baselineIsNumber || !actualIsNumber || !std::isfinite(a) || !std::isfinite(b))
            return false;
        // Scaled by the larger magnitude of each pair. At 1e-6, 5.47 and 5.470001 match, since
        // they are 0.000001 apart and about 0.00000547 is allowed. Near zero nothing is forgiven:
        // 0 against 1e-9 differs, because the allowance shrinks to 1e-15. Two zeros give 0 > 0,
        // which is false, so "0" and "0.0" match.
        if (std::fabs(a - b) > tolerance * std::max(std::fabs(a), std::fabs(b)))
            return false;
    }
    return true;
}

std::string DifferenceSubject(const SceneGraphDifference& difference)
{
    // These kinds share generic texts such as "attribute", so the attribute's own name says more.
    if (difference.kind == DifferenceKind::Attribute || difference.kind == DifferenceKind::AttributeOnlyInBaseline ||
        difference.kind == DifferenceKind::AttributeOnlyInActual)
        return difference.attribute;
    return DifferenceKindText(difference.kind);
}

std::string DescribeSceneGraphDifference(const SceneGraphDifference& difference)
{
    const std::string prefix = difference.path + ": " + DifferenceSubject(difference);
    switch (difference.kind) {
    case DifferenceKind::AttributeOnlyInBaseline:
        return prefix + ": only in the baseline (\"" + difference.baseline + "\")";
    case DifferenceKind::AttributeOnlyInActual:
        return prefix + ": only in the actual report (\"" + difference.actual + "\")";
    case DifferenceKind::OnlyInBaseline:
    case DifferenceKind::OnlyInActual:
        // The subject in the prefix is already the whole statement, as in "scene#1 / cone#9: only
        // in the baseline".
        return prefix;
    case DifferenceKind::NoRoot:
    case DifferenceKind::ElementId:
    case DifferenceKind::ChildCount:
        // Ids, counts and the root's presence are written without quotes; the default case quotes
        // names and attribute values, so that empty text or spaces remain visible.
        return prefix + ": " + difference.baseline + " in the baseline, " + difference.actual +
               " in the actual report";
    default:
        return prefix + ": \"" + difference.baseline + "\" in the baseline, \"" + difference.actual +
               "\" in the actual report";
    }
}

std::string DescribeSceneGraphDifferences(const SceneGraphDifferenceList& list, std::size_t limit)
{
    if (list.Empty())
        return "the scene graphs match";
    std::string text = "the scene graph differs from the baseline in " + std::to_string(list.total) +
                       (list.total == 1 ? " place:" : " places:");
    // Bounded by the stored entries as well as by `limit`, since a walk may count more than it
    // kept.
    const std::size_t shown = std::min({limit, list.listed.size(), list.total});
    for (std::size_t i = 0; i < shown; ++i)
        text += "\n  " + DescribeSceneGraphDifference(list.listed[i]);
    // Measured against the total, not the stored entries: 1200 differences with 1000 kept and a
    // limit of 50 end in "and 1150 more".
    if (list.total > shown)
        text += "\n  \xE2\x80\xA6 and " + std::to_string(list.total - shown) + " more";
    return text;
}

} // namespace Kova::Snapshot
