// Comparing two restored scene-graph reports element by element, by the walk of ReportWalk.h:
// only the element names and the ElementID, Name, Type and Color attributes are read; other
// attributes, text, comments and the DOCTYPE are ignored.

#include "report/QtXmlReport.h"
#include "report/ReportFormat.h"
#include "report/ReportWalk.h"

#include <QDomDocument>

#include <optional>

namespace Kova::DebugScriptCommands {

using ReportFormat::Attribute;
using ReportFormat::CollectChildren;
using ReportFormat::ReadAttribute;

namespace {

// The nodes of a restored document, as the walk reads them.
struct DocumentWalk {
    using Node = QDomNode;

    ReportFormat::Children Children(const QDomNode& node) const { return CollectChildren(node); }
    QString Name(const QDomNode& node) const { return node.nodeName(); }
    bool SkipsSubtree(const QDomNode& node) const
    {
        const std::optional<QString> name = ReadAttribute(node, Attribute::Name);
        return name && ReportFormat::IsSkippedSubtree(*name);
    }
    bool HasName(const QDomNode& node) const { return ReadAttribute(node, Attribute::Name).has_value(); }
    std::optional<QString> Read(const QDomNode& node, Attribute attribute) const
    {
        return ReadAttribute(node, attribute);
    }
};

} // namespace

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

    return ReportFormat::WalkReports(DocumentWalk{}, CollectChildren(*m_document), DocumentWalk{},
                                     CollectChildren(*report1->m_document), message, ids);
}

} // namespace Kova::DebugScriptCommands
