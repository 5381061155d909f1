#include "report/QtXmlReport.h"

#include "report/DepthLimitedParse.h"
#include "report/DocumentText.h"
#include "report/ReportError.h"
#include "report/ReportFormat.h"

#include "common/AtomicFile.h"
#include "common/RegularFile.h"
#include "common/WideText.h"

#include <QBuffer>
#include <QDomDocument>
#include <QTextStream>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

namespace Kova::DebugScriptCommands {

namespace {

constexpr QLatin1String kElementId = ReportFormat::AttributeName(ReportFormat::Attribute::ElementId);
const std::string kElementIdName(kElementId.data(), static_cast<std::size_t>(kElementId.size()));

// Names beyond this many are converted on every use rather than remembered.
constexpr std::size_t kRememberedNames = 32;

// A saved report reaches the file in writes of this size.
constexpr std::size_t kSaveBlockBytes = std::size_t{1} << 20;

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// printf's "%g", without the locale: a host that sets the locale from the environment would
// otherwise write "0,5" where readers of the file expect "0.5".
QString FormatDouble(double value)
{
    char text[32];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    return QString::fromLatin1(text, static_cast<int>(result.ptr - text));
}

// Whether the wide text converts to exactly these UTF-16 units. Only Unicode scalar values are
// matched: anything else the conversion would replace, so it never counts as the same.
bool IsSameText(const std::wstring& wide, const QString& text)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t count = static_cast<std::size_t>(text.size());
    std::size_t next = 0;
    for (const wchar_t character : wide) {
        const auto codePoint = static_cast<std::uint32_t>(character);
        if ((codePoint >= 0xD800 && codePoint < 0xE000) || codePoint > 0x10FFFF)
            return false;
        if (codePoint < 0x10000) {
            if (next >= count || units[next] != codePoint)
                return false;
            ++next;
        } else {
            const std::uint32_t offset = codePoint - 0x10000;
            if (next + 1 >= count || units[next] != 0xD800 + (offset >> 10) || units[next + 1] != 0xDC00 + (offset & 0x3FF))
                return false;
            next += 2;
        }
    }
    return next == count;
}

// snprintf into a buffer sized by a first, measuring call. The second call's count is checked
// against the first, so a text cut short (or a failing call) is never returned as complete.
template <typename... Arguments>
std::string Format(const char* format, Arguments... arguments)
{
    const int length = std::snprintf(nullptr, 0, format, arguments...);
    if (length < 0)
        return format;
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    const int written = std::snprintf(text.data(), text.size(), format, arguments...);
    if (written != length)
        return format;
    return std::string(text.data(), static_cast<std::size_t>(written));
}

// Asks for the fresh memory of a large string to be backed by large pages where the system
// offers them on request. Writing a report's wide text touches hundreds of megabytes once, and
// taking a fault for every 4 KiB of them costs several times the conversion itself.
void AdviseLargePages(const void* start, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kWorthIt = std::size_t{8} << 20;
    if (bytes < kWorthIt)
        return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    // Only advice: where it is refused the string is the same, just slower to fill.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

// Qt's text of a document the writer of DocumentText.h declines, as QString::toStdWString makes
// it (surrogate pairs joined, a lone surrogate replaced by U+FFFD), in one pass over the text:
// toStdWString first fills the whole string with zeros and then converts character by character.
// Blocks without surrogates are widened unit by unit in a loop the compiler vectorises.
std::wstring WidenedQtText(const QDomDocument& document)
{
    const QString text = document.toString(1);
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t count = static_cast<std::size_t>(text.size());
    std::wstring wide;
    wide.reserve(count);
    AdviseLargePages(wide.data(), count * sizeof(wchar_t));
    constexpr std::size_t kBlock = 2048;
    wchar_t block[kBlock];
    std::size_t next = 0;
    while (next < count) {
        const std::size_t end = next + std::min(kBlock, count - next);
        char16_t surrogates = 0;
        for (std::size_t at = next; at < end; ++at)
            surrogates |= static_cast<char16_t>((units[at] & 0xF800) == 0xD800);
        std::size_t filled = 0;
        if (surrogates == 0) {
            for (std::size_t at = next; at < end; ++at)
                block[filled++] = static_cast<wchar_t>(units[at]);
            next = end;
        } else {
            // A pair that straddles the block's end is joined all the same: the block has room,
            // since every character written uses at least one unit.
            while (next < end) {
                const char16_t unit = units[next];
                if ((unit & 0xF800) != 0xD800) {
                    block[filled++] = static_cast<wchar_t>(unit);
                    ++next;
                } else if (unit < 0xDC00 && next + 1 < count && (units[next + 1] & 0xFC00) == 0xDC00) {
                    block[filled++] = static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[next + 1] - 0xDC00));
                    next += 2;
                } else {
                    block[filled++] = static_cast<wchar_t>(0xFFFD);
                    ++next;
                }
            }
        }
        wide.append(block, filled);
    }
    return wide;
}

} // namespace

QtXmlReport::QtXmlReport()
{
    SetTypeName("QTXML");
}

QtXmlReport::~QtXmlReport()
{
    m_document.reset();
    m_openElements.clear();
}

void QtXmlReport::StartReport(const std::string& name)
{
    if (m_document || !m_openElements.empty())
        throw ReportError("Trying to start report but there is already started");
    const QString reportName = NameText(name);
    m_document = std::make_unique<QDomDocument>(reportName);
    QDomElement root = m_document->createElement(reportName);
    m_document->appendChild(root);
    AppendElement(root);
}

void QtXmlReport::EndReport()
{
    if (m_openElements.size() != 1)
        throw ReportError("Trying to end report but there are open elements");
    m_openElements.pop_back();
}

void QtXmlReport::OpenElement(const std::string& name)
{
    QDomElement* parent = CurrentElement();
    if (parent == nullptr)
        return;
    if (m_openElements.size() >= static_cast<std::size_t>(kMaxReportDepth))
        throw ReportError(Format("Trying to open an element nested deeper than %d levels", kMaxReportDepth));
    QDomElement element = m_document->createElement(NameText(name));
    parent->appendChild(element);
    AppendElement(element);
}

void QtXmlReport::CloseElement()
{
    if (CurrentElement() != nullptr)
        m_openElements.pop_back();
}

void QtXmlReport::SetAttribute(const std::string& name, bool value)
{
    SetAttributeText(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void QtXmlReport::SetAttribute(const std::string& name, std::uint64_t value)
{
    SetAttributeText(name, QString::number(static_cast<qulonglong>(value)));
}

void QtXmlReport::SetAttribute(const std::string& name, const std::wstring& value)
{
    QDomElement* current = CurrentElement();
    if (current == nullptr)
        return;
    RememberedName* remembered = Remember(name);
    if (remembered == nullptr) {
        current->setAttribute(FromUtf8(name), QString::fromStdWString(value));
        return;
    }
    if (!remembered->lastValue || !IsSameText(value, *remembered->lastValue))
        remembered->lastValue = QString::fromStdWString(value);
    current->setAttribute(remembered->text, *remembered->lastValue);
}

void QtXmlReport::SetAttribute(const std::string& name, double value)
{
    SetAttributeText(name, FormatDouble(value));
}

void QtXmlReport::AddComment(const std::wstring& text)
{
    if (QDomElement* current = CurrentElement())
        current->appendChild(m_document->createComment(QString::fromStdWString(text)));
}

void QtXmlReport::AddText(const std::wstring& text)
{
    if (QDomElement* current = CurrentElement())
        current->appendChild(m_document->createTextNode(QString::fromStdWString(text)));
}

std::wstring QtXmlReport::ToTextImpl() const
{
    if (!m_document)
        return std::wstring();
    const std::optional<DocumentTextSize> size = MeasureDocumentText(*m_document);
    if (!size)
        return WidenedQtText(*m_document);
    std::wstring text;
    text.reserve(size->units);
    AdviseLargePages(text.data(), size->units * sizeof(wchar_t));
    WriteDocumentText(*m_document, text);
    return text;
}

bool QtXmlReport::SaveToImpl(const std::wstring& path) const
{
    if (!m_document)
        return false;
    try {
        if (MeasureDocumentText(*m_document)) {
            // The old file stays whole until the new one has taken its place.
            Kova::AtomicFileWriter writer(Kova::WideToUtf8(path));
            if (!writer.Open())
                return false;
            const bool written = WriteDocumentUtf8(*m_document, kSaveBlockBytes, [&](const char* data, std::size_t size) {
                return writer.Write(data, size);
            });
            return written && writer.Commit();
        }

        // Qt's own writer, for the documents the one above declines. Its whole text is made in
        // memory first: it flushes its stream at the end of every line, one system call each on a
        // file.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly | QIODevice::Text);
        QTextStream stream(&buffer);
        // UTF-8 is what the parser assumes for a file without an XML declaration, whatever the
        // locale; a restored document that declares an encoding is written in that one instead.
        stream.setCodec("UTF-8");
        m_document->save(stream, 1);
        stream.flush();
        if (stream.status() != QTextStream::Ok)
            return false;

        // The old file stays whole until the new one has taken its place.
        Kova::AtomicFileWriter writer(Kova::WideToUtf8(path));
        if (!writer.Open())
            return false;
        const char* data = bytes.constData();
        for (std::size_t left = static_cast<std::size_t>(bytes.size()); left > 0;) {
            const std::size_t block = std::min(left, kSaveBlockBytes);
            if (!writer.Write(data, block))
                return false;
            data += block;
            left -= block;
        }
        return writer.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RestoreReportFile(const std::wstring& path, const ReportFileParse& parse)
{
    try {
        std::string fileBytes;
        // Only a regular file: a FIFO would block, a device such as /dev/zero never end.
        if (!Kova::ReadRegularFile(Kova::WideToUtf8(path), fileBytes))
            throw ReportError("could not restore report");
        // A QByteArray holds at most 2 GiB, and the document would need many times the file.
        if (fileBytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::bad_alloc();
        const QByteArray bytes = QByteArray::fromRawData(fileBytes.data(), static_cast<int>(fileBytes.size()));
        QBuffer file;
        file.setData(bytes);
        file.open(QIODevice::ReadOnly);

        const qint64 maxCharacters = ExpansionBound(static_cast<qint64>(fileBytes.size()));
        const std::string tooLarge = Format(
            "could not restore report: its entities expand to more than %lld characters", static_cast<long long>(maxCharacters));
        if (EntitiesExpandBeyond(bytes, maxCharacters))
            throw ReportError(tooLarge);
        const std::string tooDeep =
            Format("could not restore report: its elements are nested deeper than %d levels", kMaxReportDepth);
        if (NestsDeeperThan(bytes, kMaxReportDepth, maxCharacters))
            throw ReportError(tooDeep);

        const ParseOutcome outcome = parse(file, fileBytes, maxCharacters);
        switch (outcome.status) {
        case ParseOutcome::Status::Parsed:
            return;
        case ParseOutcome::Status::TooDeep:
            throw ReportError(tooDeep);
        case ParseOutcome::Status::TooLarge:
            throw ReportError(tooLarge);
        case ParseOutcome::Status::Malformed:
            break;
        }
        const QByteArray message = outcome.message.toUtf8();
        throw ReportError(Format("%s at line %d, column %d", message.constData(), outcome.line, outcome.column));
    } catch (const std::bad_alloc&) {
        throw ReportError("could not restore report: out of memory");
    }
}

bool QtXmlReport::RestoreImpl(const std::wstring& path)
{
    RestoreReportFile(path, [this](QIODevice& file, const std::string&, qint64 maxCharacters) {
        if (!m_document)
            m_document = std::make_unique<QDomDocument>();
        return ParseNestingAtMost(file, *m_document, kMaxReportDepth, maxCharacters);
    });
    return true;
}

void QtXmlReport::AppendElement(QDomElement element)
{
    m_openElements.push_back(element);
    ++m_elementCount;
    // Through the unsigned overload: the double form would write one million as "1e+06",
    // which no comparison can read back as an id.
    SetAttribute(kElementIdName, static_cast<std::uint64_t>(m_elementCount));
}

QDomElement* QtXmlReport::CurrentElement()
{
    if (!m_document || m_openElements.empty())
        return nullptr;
    return &m_openElements.back();
}

void QtXmlReport::SetAttributeText(const std::string& name, const QString& value)
{
    if (QDomElement* current = CurrentElement())
        current->setAttribute(NameText(name), value);
}

QtXmlReport::RememberedName* QtXmlReport::Remember(const std::string& name)
{
    for (RememberedName& remembered : m_names) {
        if (remembered.utf8 == name)
            return &remembered;
    }
    if (m_names.size() >= kRememberedNames)
        return nullptr;
    m_names.push_back(RememberedName{name, FromUtf8(name), std::nullopt});
    return &m_names.back();
}

QString QtXmlReport::NameText(const std::string& name)
{
    const RememberedName* remembered = Remember(name);
    return remembered != nullptr ? remembered->text : FromUtf8(name);
}

} // namespace Kova::DebugScriptCommands
