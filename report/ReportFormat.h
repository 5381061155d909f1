#pragma once
// The scene-graph report's format, in one place for every reader of a report: the comparison of
// restored documents, the streaming comparison, and kova-script's snapshot difference list.
//
//   - the attributes a comparison reads: every element carries its number in "ElementID",
//     "Name" decides whether a subtree is skipped, "Type" and "Color" are compared;
//   - the subtrees every comparison leaves out;
//   - the texts of a comparison: where it starts from, the id text of a pair, and the text a
//     mismatch fails with;
//   - the walk over a document's children as the comparisons see them.
//
//   for (const auto& [id, child] : ReportFormat::CollectChildren(element))
//       if (const std::optional<QString> type = ReportFormat::ReadAttribute(child, Attribute::Type))
//           ...

#include <QDomNode>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kova::ReportFormat {

enum class Attribute { ElementId, Name, Type, Color };

namespace Detail {
// QLatin1String's constructor from a pointer alone measures the text with strlen, which not every
// compiler evaluates at compile time.
template <int Size>
constexpr QLatin1String Latin1(const char (&text)[Size])
{
    return QLatin1String(text, Size - 1);
}
} // namespace Detail

constexpr QLatin1String AttributeName(Attribute attribute)
{
    switch (attribute) {
    case Attribute::ElementId:
        return Detail::Latin1("ElementID");
    case Attribute::Name:
        return Detail::Latin1("Name");
    case Attribute::Type:
        return Detail::Latin1("Type");
    case Attribute::Color:
        return Detail::Latin1("Color");
    }
    return Detail::Latin1("");
}

// Elements the view writes for its own furniture rather than for the scene: what lies under them
// may differ between runs of the same scene, so every comparison of two reports leaves the
// subtree out when Report 2's element (the actual report's) carries one of these Name values,
// and Report 1's element has a Name too.
inline bool IsSkippedSubtree(QStringView name)
{
    return name == QLatin1String("view_objects") || name == QLatin1String("kovalights");
}

// The same, for a Name read as UTF-8.
inline bool IsSkippedSubtree(std::string_view utf8Name)
{
    return utf8Name == "view_objects" || utf8Name == "kovalights";
}

// What a comparison answers before it has found anything: the message of two matching reports
// and the id text when no pair was visited.
inline constexpr wchar_t kSameReportsMessage[] = L"Same Reports";
inline constexpr char kNoIdsText[] = "Not Defined";

// The id text of a pair: Report 2's id first, "2,2".
std::string IdText(std::int32_t report2Id, std::int32_t report1Id);

// The text a mismatch fails with: the comparison's message and the ids, as
// "MESSAGE, the two reports don't match at Element IDs: IDS in Report 2 and Report 1
// respectively." Each UTF-16 unit of the message part becomes one byte holding its low 8 bits,
// so ASCII passes unchanged and a character beyond the first 256 is cut (one beyond the Basic
// Multilingual Plane as its two surrogate units): the text is narrow, one byte per character,
// not UTF-8.
std::string MismatchText(const std::wstring& message, const std::string& ids);

// A report's text as a comparison's message holds it: one wide character per code point, and a
// lone surrogate as its own unit (QString::toStdWString would make it U+FFFD), so that it is
// narrowed to its low 8 bits like every other unit.
std::wstring WideText(const QString& text);

// The attribute's value; none for a node without it, and for any node that is not an element.
std::optional<QString> ReadAttribute(const QDomNode& node, Attribute attribute);

// The ElementID as a decimal int; none when it is missing or does not read as one.
std::optional<std::int32_t> ReadElementId(const QDomNode& node);

// Children paired with their ids, put in ascending id order, keeping the first of each id (in
// document order). A view writes ids in ascending order, so sorting is rarely needed.
template <typename Child>
void OrderById(std::vector<std::pair<std::int32_t, Child>>& children)
{
    using Entry = std::pair<std::int32_t, Child>;
    const auto byId = [](const Entry& left, const Entry& right) { return left.first < right.first; };
    if (!std::is_sorted(children.begin(), children.end(), byId))
        std::stable_sort(children.begin(), children.end(), byId);
    const auto sameId = [](const Entry& left, const Entry& right) { return left.first == right.first; };
    children.erase(std::unique(children.begin(), children.end(), sameId), children.end());
}

// Children by ascending id, one per id.
using Children = std::vector<std::pair<std::int32_t, QDomNode>>;

// The children a comparison sees: those with a readable ElementID, by ascending id, the first in
// document order where ids repeat.
Children CollectChildren(const QDomNode& node);

} // namespace Kova::ReportFormat
