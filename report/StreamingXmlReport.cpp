#include "report/StreamingXmlReport.h"

#include "report/QtXmlReport.h"
#include "report/ReportError.h"
#include "report/ReportFormat.h"
#include "report/XmlTextPieces.h"

#include "common/WideText.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <utility>

namespace Kova::DebugScriptCommands {

namespace {

constexpr QLatin1String kElementId = ReportFormat::AttributeName(ReportFormat::Attribute::ElementId);
const std::string kElementIdName(kElementId.data(), static_cast<std::size_t>(kElementId.size()));

// Text reaches the file in writes of about this size.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Distinct names beyond this many are converted on every use rather than remembered.
constexpr std::size_t kRememberedNames = 4096;

// Hands the pieces of XmlTextPieces.h to a string, in UTF-8.
struct Utf8Appender {
    std::string& out;
    void Units(const char16_t* units, std::size_t count) { XmlText::AppendUtf8(out, units, count); }
    void Ascii(const char* text, std::size_t count) { out.append(text, count); }
};

} // namespace

StreamingXmlReport::StreamingXmlReport(std::wstring path) : m_path(std::move(path))
{
    SetTypeName("QTXML");
}

StreamingXmlReport::~StreamingXmlReport() = default;

void StreamingXmlReport::StartReport(const std::string& name)
{
    if (m_started)
        throw ReportError("Trying to start report but there is already started");
    m_started = true;
    try {
        m_writer = std::make_unique<Kova::AtomicFileWriter>(Kova::WideToUtf8(m_path));
        if (!m_writer->Open()) {
            m_failed = true;
            m_writer.reset();
        }
    } catch (const std::bad_alloc&) {
        m_failed = true;
        m_writer.reset();
    }

    const Name* reportName = NameOf(name);
    if (reportName == nullptr || reportName->text.isEmpty())
        Decline();
    // Copied: the next NameOf may reuse the entry.
    const std::string utf8 = reportName != nullptr ? reportName->utf8 : std::string();
    if (!utf8.empty()) {
        m_text += "<!DOCTYPE ";
        m_text += utf8;
        m_text += ">\n";
    }
    m_text += '<';
    m_text += utf8;
    m_open.push_back(Open{utf8});
    m_tagOpen = true;
    m_previousIsText = false;
    ++m_elementCount;
    SetAttribute(kElementIdName, static_cast<std::uint64_t>(m_elementCount));
}

void StreamingXmlReport::EndReport()
{
    if (m_open.size() != 1)
        throw ReportError("Trying to end report but there are open elements");
    CloseCurrent();
}

void StreamingXmlReport::OpenElement(const std::string& name)
{
    if (m_open.empty())
        return;
    if (m_open.size() >= static_cast<std::size_t>(kMaxReportDepth)) {
        char text[96];
        std::snprintf(text, sizeof text, "Trying to open an element nested deeper than %d levels", kMaxReportDepth);
        throw ReportError(text);
    }
    const Name* elementName = NameOf(name);
    // The DOM makes no element of an empty name, and drops what goes into it.
    if (elementName == nullptr || elementName->text.isEmpty())
        Decline();
    std::string utf8 = elementName != nullptr ? elementName->utf8 : std::string();
    BeforeChild(false);
    if (!m_previousIsText)
        Spaces(m_open.size());
    m_text += '<';
    m_text += utf8;
    m_open.push_back(Open{std::move(utf8)});
    m_tagOpen = true;
    m_previousIsText = false;
    ++m_elementCount;
    SetAttribute(kElementIdName, static_cast<std::uint64_t>(m_elementCount));
}

void StreamingXmlReport::CloseElement()
{
    if (!m_open.empty())
        CloseCurrent();
}

void StreamingXmlReport::SetAttribute(const std::string& name, bool value)
{
    if (value)
        SetAttributeText(name, "true", 4, false);
    else
        SetAttributeText(name, "false", 5, false);
}

void StreamingXmlReport::SetAttribute(const std::string& name, std::uint64_t value)
{
    char text[24];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    SetAttributeText(name, text, static_cast<std::size_t>(result.ptr - text), false);
}

void StreamingXmlReport::SetAttribute(const std::string& name, const std::wstring& value)
{
    if (m_open.empty())
        return;
    if (!ToUnits(value)) {
        Decline();
        return;
    }
    SetAttributeText(name, nullptr, 0, true);
}

// printf's "%g" without the locale, as QtXmlReport writes it.
void StreamingXmlReport::SetAttribute(const std::string& name, double value)
{
    char text[32];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    SetAttributeText(name, text, static_cast<std::size_t>(result.ptr - text), false);
}

void StreamingXmlReport::AddComment(const std::wstring& text)
{
    if (m_open.empty())
        return;
    if (!ToUnits(text)) {
        Decline();
        return;
    }
    BeforeChild(false);
    if (!m_previousIsText)
        Spaces(m_open.size());
    m_text += "<!--";
    Utf8Appender sink{m_text};
    XmlText::WriteRaw(sink, m_units.data(), m_units.size());
    // As Qt's writer: a comment ending in '-' does not end in "--->".
    if (!m_units.empty() && m_units.back() == u'-')
        m_text += ' ';
    m_text += "-->";
    m_lineEndPending = true;
    m_previousIsText = false;
    Flush(false);
}

void StreamingXmlReport::AddText(const std::wstring& text)
{
    if (m_open.empty())
        return;
    if (!ToUnits(text)) {
        Decline();
        return;
    }
    BeforeChild(true);
    Utf8Appender sink{m_text};
    XmlText::WriteEscaped(sink, m_units.data(), m_units.size(), XmlText::Place::Text);
    m_previousIsText = true;
    Flush(false);
}

StreamingXmlReport::Outcome StreamingXmlReport::Finish()
{
    if (m_outcome)
        return *m_outcome;
    if (!m_started)
        return *(m_outcome = Outcome::NotSaved);
    while (!m_open.empty())
        CloseCurrent();
    if (m_lineEndPending)
        m_text += '\n';
    m_lineEndPending = false;
    if (m_failed)
        return *(m_outcome = Outcome::NotSaved);
    if (m_declined)
        return *(m_outcome = Outcome::Declined);
    Flush(true);
    const bool saved = !m_failed && m_writer->Commit();
    m_writer.reset();
    return *(m_outcome = saved ? Outcome::Saved : Outcome::NotSaved);
}

std::wstring StreamingXmlReport::ToTextImpl() const
{
    return std::wstring();
}

bool StreamingXmlReport::SaveToImpl(const std::wstring& path) const
{
    return path == m_path && m_outcome == Outcome::Saved;
}

bool StreamingXmlReport::RestoreImpl(const std::wstring&)
{
    throw ReportError("could not restore report");
}

bool StreamingXmlReport::CompareImpl(const AReport&, std::wstring& message, std::string&) const
{
    message = L"Nothing to compare";
    return false;
}

const StreamingXmlReport::Name* StreamingXmlReport::NameOf(const std::string& name)
{
    const auto found = m_names.find(name);
    if (found != m_names.end())
        return found->second.utf8.empty() && !found->second.text.isEmpty() ? nullptr : &found->second;

    Name converted;
    // As the DOM gets it: QtXmlReport converts every name this way.
    converted.text = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    const char16_t* units = reinterpret_cast<const char16_t*>(converted.text.utf16());
    const std::size_t count = static_cast<std::size_t>(converted.text.size());
    Utf8Appender sink{converted.utf8};
    // A lone surrogate leaves the UTF-8 empty for a name that is not, which marks it declined.
    const bool written = XmlText::WriteRaw(sink, units, count);
    Name* entry = &m_unremembered;
    if (m_names.size() < kRememberedNames)
        entry = &m_names[name];
    *entry = std::move(converted);
    return written ? entry : nullptr;
}

bool StreamingXmlReport::ToUnits(const std::wstring& text)
{
    m_units.clear();
    for (const wchar_t character : text) {
        const auto codePoint = static_cast<std::uint32_t>(character);
        if ((codePoint >= 0xD800 && codePoint < 0xE000) || codePoint > 0x10FFFF)
            return false;
        if (codePoint < 0x10000) {
            m_units.push_back(static_cast<char16_t>(codePoint));
        } else {
            const std::uint32_t offset = codePoint - 0x10000;
            m_units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            m_units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return true;
}

void StreamingXmlReport::Decline()
{
    m_declined = true;
    m_writer.reset();
}

void StreamingXmlReport::SetAttributeText(const std::string& name, const char* text, std::size_t size, bool escape)
{
    // Attributes go to the element that is open; one whose start tag is written (it has a child)
    // would be a change to a line already on its way to the file.
    if (m_open.empty())
        return;
    const Name* attributeName = NameOf(name);
    if (attributeName == nullptr) {
        Decline();
        return;
    }
    if (!m_tagOpen) {
        // The DOM would add it to an element whose start tag this writer has written.
        Decline();
        return;
    }
    const std::size_t offset = m_pendingText.size();
    m_pendingText += ' ';
    m_pendingText += attributeName->utf8;
    m_pendingText += "=\"";
    if (escape) {
        Utf8Appender sink{m_pendingText};
        XmlText::WriteEscaped(sink, m_units.data(), m_units.size(), XmlText::Place::Attribute);
    } else {
        m_pendingText.append(text, size);
    }
    m_pendingText += '"';
    const std::size_t pieceSize = m_pendingText.size() - offset;
    // Setting a name again replaces its value and keeps its place.
    for (std::size_t index = 0; index < m_pendingNames.size(); ++index) {
        if (m_pendingNames[index] == attributeName->text) {
            m_pending[index].offset = offset;
            m_pending[index].size = pieceSize;
            return;
        }
    }
    m_pendingNames.push_back(attributeName->text);
    m_pending.push_back(PendingAttribute{attributeName->text, offset, pieceSize});
}

void StreamingXmlReport::BeforeChild(bool isText)
{
    if (m_tagOpen) {
        const std::vector<int>& order = m_order.Of(m_pendingNames.data(), m_pendingNames.size());
        for (const int position : order) {
            const PendingAttribute& attribute = m_pending[static_cast<std::size_t>(position)];
            m_text.append(m_pendingText, attribute.offset, attribute.size);
        }
        m_pending.clear();
        m_pendingNames.clear();
        m_pendingText.clear();
        m_tagOpen = false;
        m_previousIsText = false;
        m_text += isText ? ">" : ">\n";
        return;
    }
    if (m_lineEndPending && !isText)
        m_text += '\n';
    m_lineEndPending = false;
}

void StreamingXmlReport::CloseCurrent()
{
    if (m_tagOpen) {
        const std::vector<int>& order = m_order.Of(m_pendingNames.data(), m_pendingNames.size());
        for (const int position : order) {
            const PendingAttribute& attribute = m_pending[static_cast<std::size_t>(position)];
            m_text.append(m_pendingText, attribute.offset, attribute.size);
        }
        m_pending.clear();
        m_pendingNames.clear();
        m_pendingText.clear();
        m_tagOpen = false;
        m_text += "/>";
    } else {
        // The last child's line ends here: nothing follows it.
        if (m_lineEndPending)
            m_text += '\n';
        if (!m_previousIsText)
            Spaces(m_open.size() - 1);
        m_text += "</";
        m_text += m_open.back().utf8Name;
        m_text += '>';
    }
    m_lineEndPending = true;
    m_previousIsText = false;
    m_open.pop_back();
    Flush(false);
}

void StreamingXmlReport::Flush(bool force)
{
    if (m_text.size() < kBlockBytes && !force)
        return;
    if (m_writer && !m_failed && !m_text.empty() && !m_writer->Write(m_text.data(), m_text.size())) {
        m_failed = true;
        m_writer.reset();
    }
    m_text.clear();
}

void StreamingXmlReport::Spaces(std::size_t count)
{
    m_text.append(count, ' ');
}

} // namespace Kova::DebugScriptCommands
