#include "report/ReportTable.h"

#include "report/DepthLimitedParse.h"
#include "report/QtXmlReport.h"
#include "report/ReportError.h"
#include "report/ReportFormat.h"
#include "report/ReportWalk.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <cctype>
#include <cstring>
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

struct ReportTable::Walk {
    using Node = std::uint32_t;

    const ReportTable& table;

    ReportTable::Children Children(std::uint32_t element) const { return table.CollectChildren(element); }
    const QString& Name(std::uint32_t element) const { return table.m_texts[table.m_elements[element].name]; }
    bool SkipsSubtree(std::uint32_t element) const { return table.m_elements[element].flags & kSkippedName; }
    bool HasName(std::uint32_t element) const { return table.m_elements[element].flags & kHasName; }
    // Null when the element has no such attribute.
    const QString* Read(std::uint32_t element, ReportFormat::Attribute attribute) const
    {
        const Element& node = table.m_elements[element];
        const std::uint32_t text = attribute == ReportFormat::Attribute::Type ? node.type : node.color;
        return text == kNone ? nullptr : &table.m_texts[text];
    }
};

bool ReportTable::Compare(const ReportTable& report2, const ReportTable& report1, std::wstring& message,
                          std::string& ids)
{
    if (report2.m_elements.empty() || report1.m_elements.empty()) {
        message = L"Nothing to compare";
        return false;
    }
    return ReportFormat::WalkReports(Walk{report2}, report2.CollectChildren(0), Walk{report1}, report1.CollectChildren(0),
                                     message, ids);
}

} // namespace Kova::DebugScriptCommands

QT_WARNING_POP
