#include "report/ReportTable.h"

#include "report/DepthLimitedParse.h"
#include "report/QtXmlReport.h"
#include "report/ReportError.h"
#include "report/ReportFormat.h"


#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <utility>

// The table is built from the events of the parser Qt's DOM uses, which Qt 5 deprecates in favour
// of a parser whose messages differ.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

namespace Kova::DebugScriptCommands {

namespace {

// '<' before a letter, an underscore, a colon or a byte beyond ASCII: at least as many as the
// elements of a file without entities.
std::size_t StartTagsIn(const std::string& bytes)
{
    std::size_t count = 0;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr) {
        if (++at == end)
            break;
        const auto next = static_cast<unsigned char>(*at);
        if (std::isalpha(next) || next == '_' || next == ':' || next >= 0x80)
            ++count;
    }
    return count;
}

} // namespace

// Answers the parser's events as the DOM's own handler does (it refuses text and end tags
// outside the root, and a document that ends with elements open), building the table where the
// DOM builds nodes.
class ReportTableBuilder : public QXmlDefaultHandler {
public:
    explicit ReportTableBuilder(ReportTable& table) : m_table(table)
    {
        m_table.m_elements.assign(1, ReportTable::Element{});
        m_table.m_texts.clear();
        m_open.push_back(Open{0, ReportTable::kNone});
    }

    bool startElement(const QString&, const QString&, const QString& qualifiedName,
                      const QXmlAttributes& attributes) override
    {
        const auto index = static_cast<std::uint32_t>(m_table.m_elements.size());
        ReportTable::Element element;
        element.name = Intern(qualifiedName);
        // The DOM sets the attributes in order, so a repeated one keeps its last value.
        const QString* id = nullptr;
        const QString* name = nullptr;
        for (int at = 0; at < attributes.count(); ++at) {
            const QString& attribute = attributes.qName(at);
            if (attribute.size() < 4 || attribute.size() > 9)
                continue;
            if (attribute == ReportFormat::AttributeName(ReportFormat::Attribute::ElementId)) {
                m_values[0] = attributes.value(at);
                id = &m_values[0];
            } else if (attribute == ReportFormat::AttributeName(ReportFormat::Attribute::Name)) {
                m_values[1] = attributes.value(at);
                name = &m_values[1];
            } else if (attribute == ReportFormat::AttributeName(ReportFormat::Attribute::Type)) {
                element.type = Intern(attributes.value(at));
            } else if (attribute == ReportFormat::AttributeName(ReportFormat::Attribute::Color)) {
                element.color = Intern(attributes.value(at));
            }
        }
        if (id != nullptr) {
            bool converted = false;
            element.id = id->toInt(&converted, 10);
            if (converted)
                element.flags |= ReportTable::kHasId;
        }
        if (name != nullptr) {
            element.flags |= ReportTable::kHasName;
            if (ReportFormat::IsSkippedSubtree(*name))
                element.flags |= ReportTable::kSkippedName;
        }
        m_table.m_elements.push_back(element);

        Open& parent = m_open.back();
        if (parent.lastChild == ReportTable::kNone)
            m_table.m_elements[parent.element].firstChild = index;
        else
            m_table.m_elements[parent.lastChild].nextSibling = index;
        parent.lastChild = index;
        m_open.push_back(Open{index, ReportTable::kNone});
        return true;
    }

    bool endElement(const QString&, const QString&, const QString&) override
    {
        if (m_open.size() <= 1)
            return false;
        m_open.pop_back();
        return true;
    }

    bool characters(const QString&) override { return m_open.size() > 1; }
    bool endDocument() override { return m_open.size() == 1; }

private:
    std::uint32_t Intern(const QString& text)
    {
        const auto found = m_interned.constFind(text);
        if (found != m_interned.constEnd())
            return *found;
        const auto index = static_cast<std::uint32_t>(m_table.m_texts.size());
        m_table.m_texts.push_back(text);
        m_interned.insert(text, index);
        return index;
    }

    struct Open {
        std::uint32_t element;
        std::uint32_t lastChild;
    };

    ReportTable& m_table;
    std::vector<Open> m_open;
    QHash<QString, std::uint32_t> m_interned;
    QString m_values[2];
};

void ReportTable::Restore(const std::wstring& path)
{
    m_elements.clear();
    m_texts.clear();
    try {
        RestoreReportFile(path, [this](QIODevice& file, const std::string& fileBytes, qint64 maxCharacters) {
            // Room for every start tag the bytes hold, so that the table never grows by copying
            // itself while the file's bytes are held too.
            m_elements.reserve(StartTagsIn(fileBytes) + 1);
            ReportTableBuilder builder(*this);
            return ParseNestingAtMost(file, builder, kMaxReportDepth, maxCharacters);
        });
    } catch (...) {
        m_elements.clear();
        m_texts.clear();
        throw;
    }
}

ReportTable::Children ReportTable::CollectChildren(std::uint32_t element) const
{
    Children children;
    for (std::uint32_t child = m_elements[element].firstChild; child != kNone; child = m_elements[child].nextSibling) {
        if (m_elements[child].flags & kHasId)
            children.emplace_back(m_elements[child].id, child);
    }
    ReportFormat::OrderById(children);
    return children;
}

bool ReportTable::Compare(const ReportTable& report2, const ReportTable& report1, std::wstring& message,
                          std::string& ids)
{
    if (report2.m_elements.empty() || report1.m_elements.empty()) {
        message = L"Nothing to compare";
        return false;
    }
    const Children roots2 = report2.CollectChildren(0);
    const Children roots1 = report1.CollectChildren(0);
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
    return CompareChildren(report2, roots2, report1, roots1, message, ids);
}

namespace {

// One level of the walk: the two lists of children being paired and the next pair to visit.
struct WalkLevel {
    std::vector<std::pair<std::int32_t, std::uint32_t>> report2;
    std::vector<std::pair<std::int32_t, std::uint32_t>> report1;
    std::size_t next = 0;

    bool Done() const { return next >= report2.size() || next >= report1.size(); }
};

} // namespace

// Depth first, with the levels on the heap, as the walk over documents goes.
bool ReportTable::CompareChildren(const ReportTable& report2, const Children& roots2, const ReportTable& report1,
                                  const Children& roots1, std::wstring& message, std::string& ids)
{
    bool same = true;
    std::vector<WalkLevel> levels;
    levels.push_back(WalkLevel{roots2, roots1});
    while (!levels.empty()) {
        WalkLevel& level = levels.back();
        if (!same || level.Done()) {
            levels.pop_back();
            continue;
        }
        const auto [id2, index2] = level.report2[level.next];
        const auto [id1, index1] = level.report1[level.next];
        ++level.next;
        const Element& node2 = report2.m_elements[index2];
        const Element& node1 = report1.m_elements[index1];
        const QString& name2 = report2.m_texts[node2.name];
        const QString& name1 = report1.m_texts[node1.name];

        ids = ReportFormat::IdText(id2, id1);
        if (id2 != id1) {
            message = L"Nodes have different element id";
            same = false;
        }
        if (name2 != name1) {
            message = L"Nodes are of different types. Report 1 node is of type " + ReportFormat::WideText(name1) +
                      L". Report 2 node is of type " + ReportFormat::WideText(name2);
            same = false;
        }

        // Only Report 2's Name decides the skip, but Report 1 must have a Name too.
        if ((node2.flags & kSkippedName) && (node1.flags & kHasName))
            continue;

        if (node2.type != kNone && node1.type != kNone && report2.m_texts[node2.type] != report1.m_texts[node1.type]) {
            message = L"Nodes have different values for Type Attribute. Report 1 node has Type: " +
                      ReportFormat::WideText(report1.m_texts[node1.type]) + L". Report 2 node has Type: " +
                      ReportFormat::WideText(report2.m_texts[node2.type]);
            same = false;
        }
        if (node2.color != kNone && node1.color != kNone &&
            report2.m_texts[node2.color] != report1.m_texts[node1.color]) {
            message = L"Nodes have different Color. Report 1 node has Color: " +
                      ReportFormat::WideText(report1.m_texts[node1.color]) + L". Report 2 node has Color: " +
                      ReportFormat::WideText(report2.m_texts[node2.color]);
            same = false;
        }

        if (same) {
            Children children2 = report2.CollectChildren(index2);
            Children children1 = report1.CollectChildren(index1);
            if (children2.size() != children1.size()) {
                message = L"Nodes have different number of children";
                same = false;
            } else if (!children2.empty()) {
                // The reference into levels is not used after this.
                levels.push_back(WalkLevel{std::move(children2), std::move(children1), 0});
            }
        }
    }
    return same;
}

} // namespace Kova::DebugScriptCommands

QT_WARNING_POP
