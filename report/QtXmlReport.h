#pragma once
// The scene-graph report as an XML document (Qt's DOM). A view builds it:
//
//   QtXmlReport report;
//   report.StartReport("scene");             // <!DOCTYPE scene> and <scene ElementID="1">
//   report.OpenElement("body");              // ElementID 2, and so on in order of opening
//   report.SetAttribute("Name", std::wstring(L"box"));
//   report.CloseElement();
//   report.EndReport();
//   std::wstring xml = report.ToText();      // indented by one space per level
//
// or it is read back with Restore and compared with another report with Compare (see
// ReportWalk.h for the rules). Failures are thrown as ReportError.
//
// Nesting is bounded by kMaxReportDepth on every way in: OpenElement refuses a deeper element
// and Restore a deeper file. Qt's DOM recurses once per level when it parses, writes and
// destroys a document, and this keeps all of that within a small thread stack.
//
// Restore reads only a regular file (never a FIFO or a device), and refuses a document whose
// entities expand beyond 16 times the file's size plus 1,048,576 characters. ToText and SaveTo
// write the text Qt's writer writes, through the report's own writer where it takes the document
// (DocumentText.h); SaveTo writes through the atomic writer, so that a failed save leaves the old
// file as it was and a symlink at the path is replaced rather than followed.

#include "report/DepthLimitedParse.h"
#include "report/ReportFormat.h"

#include "ZELVizCore/AReport.h"

#include <QDomElement>
#include <QDomNode>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDomDocument;

namespace Kova::DebugScriptCommands {

// Deepest element nesting a report may hold, the root element counting as level 1. Writing the
// text is the deepest user of the stack, about 1.4 KiB per level, and gives out at about 740
// levels on a 1 MiB stack; at this limit restoring, comparing, writing and saving together need
// about 360 KiB in the normal and the sanitizer build alike, which leaves most of such a stack to
// the caller. A real scene graph is a few dozen levels deep.
constexpr int kMaxReportDepth = 256;

// Reads a report file under Restore's guards (a regular file only; the entity and nesting
// bounds of the file's size, checked on its bytes first) and hands it to parse, which parses it
// with ParseNestingAtMost within maxCharacters. Every way it fails is thrown as a ReportError
// with Restore's texts, the parser's message and position among them.
using ReportFileParse =
    std::function<ParseOutcome(QIODevice& file, const std::string& fileBytes, qint64 maxCharacters)>;
void RestoreReportFile(const std::wstring& path, const ReportFileParse& parse);

class QtXmlReport : public ZELVizCore::AReport {
public:
    QtXmlReport();
    ~QtXmlReport() override;

    void StartReport(const std::string& name) override;
    void EndReport() override;
    // Throws when the new element would lie deeper than kMaxReportDepth.
    void OpenElement(const std::string& name) override;
    void CloseElement() override;
    void SetAttribute(const std::string& name, bool value) override;
    void SetAttribute(const std::string& name, std::uint64_t value) override;
    void SetAttribute(const std::string& name, const std::wstring& value) override;
    void SetAttribute(const std::string& name, double value) override;
    void AddComment(const std::wstring& text) override;
    void AddText(const std::wstring& text) override;

private:
    std::wstring ToTextImpl() const override;
    bool SaveToImpl(const std::wstring& path) const override;
    bool RestoreImpl(const std::wstring& path) override;
    bool CompareImpl(const AReport& other, std::wstring& message, std::string& ids) const override;

    // Gives a new element its number and appends it under the current element, if any.
    void AppendElement(QDomElement element);
    // Null when building operations have nowhere to go.
    QDomElement* CurrentElement();
    void SetAttributeText(const std::string& name, const QString& value);

    // A view uses a handful of element and attribute names a million times over, and many
    // attributes repeat their last value ("Type", "Color"). Converting each once and handing the
    // DOM the same QString saves an allocation per call and lets the document share the text.
    struct RememberedName {
        std::string utf8;
        QString text;
        std::optional<QString> lastValue;
    };
    // Null for a name beyond the ones remembered.
    RememberedName* Remember(const std::string& name);
    QString NameText(const std::string& name);

    std::unique_ptr<QDomDocument> m_document;
    std::deque<QDomElement> m_openElements;
    std::int32_t m_elementCount = 0;
    std::vector<RememberedName> m_names;
};

} // namespace Kova::DebugScriptCommands
