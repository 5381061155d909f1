// Comparing two report files in lockstep, element by element as they are read.
//
// The walk over two restored documents (QtXmlReportCompare.cpp) visits pairs depth first and
// checks a pair's number of children before any of its children. Read in lockstep, the counts
// are known only when both parents end, so a difference found among the children is held until
// then: when some open ancestor's two counts turn out to differ, the outermost such ancestor is
// the answer, as the walk over documents would have found it first. After a difference the two
// files are read on, each on its own, only to count the children of those ancestors and to
// make sure both files are whole and in shape.

#include "report/StreamingCompare.h"

#include "report/QtXmlReport.h"
#include "report/ReportFormat.h"

#include "common/RegularFile.h"
#include "common/WideText.h"

#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringRef>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace Kova::DebugScriptCommands {

namespace {

using ReportFormat::Attribute;
using ReportFormat::AttributeName;
using ReportFormat::IdText;
using ReportFormat::IsSkippedSubtree;

// Watches the raw bytes on their way to the streaming reader for what the reader cannot show:
// a byte order mark, a control character (a NUL byte among them: UTF-16 or UTF-32 text), a tab,
// line feed or carriage return written as such inside an attribute value, and a character
// reference beyond U+FFFF (the DOM's parser keeps only its low 16 bits, the streaming reader the
// whole character). It knows just enough markup to tell attribute values apart from text,
// comments and declarations; where a file confuses it, the reader itself refuses the file as out
// of shape.
class RawShapeCheck {
public:
    bool InShape() const { return m_inShape; }

    void Scan(const char* bytes, std::size_t count)
    {
        if (count == 0 || !m_inShape)
            return;
        if (m_first) {
            m_first = false;
            const auto lead = static_cast<unsigned char>(bytes[0]);
            if (lead == 0xEF || lead == 0xFE || lead == 0xFF) {
                m_inShape = false;
                return;
            }
        }
        for (std::size_t at = 0; at < count; ++at) {
            const char c = bytes[at];
            // No control character may stand in XML text as such, but the streaming reader lets
            // some pass inside names where the DOM's parser stops.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                m_inShape = false;
                return;
            }
            if (!ScanReference(c)) {
                m_inShape = false;
                return;
            }
            switch (m_state) {
            case State::Text:
                if (c == '<')
                    m_state = State::Open;
                break;
            case State::Open:
                m_state = c == '!' ? State::Bang : c == '?' ? State::Instruction : c == '>' ? State::Text : State::Tag;
                break;
            case State::Bang:
                m_state = c == '-' ? State::BangDash : c == '>' ? State::Text : State::Declaration;
                break;
            case State::BangDash:
                m_state = c == '-' ? State::Comment : c == '>' ? State::Text : State::Declaration;
                break;
            case State::Comment:
                if (c == '-')
                    m_state = State::CommentDash;
                break;
            case State::CommentDash:
                m_state = c == '-' ? State::CommentDashDash : State::Comment;
                break;
            case State::CommentDashDash:
                m_state = c == '>' ? State::Text : c == '-' ? State::CommentDashDash : State::Comment;
                break;
            case State::Instruction:
                if (c == '?')
                    m_state = State::InstructionEnd;
                break;
            case State::InstructionEnd:
                m_state = c == '>' ? State::Text : c == '?' ? State::InstructionEnd : State::Instruction;
                break;
            case State::Declaration:
                if (c == '>') {
                    m_state = State::Text;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::DeclarationQuote;
                }
                break;
            case State::DeclarationQuote:
                if (c == m_quote)
                    m_state = State::Declaration;
                break;
            case State::Tag:
                if (c == '>') {
                    m_state = State::Text;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Value;
                }
                break;
            case State::Value:
                if (c == m_quote) {
                    m_state = State::Tag;
                } else if (c == '\t' || c == '\n' || c == '\r') {
                    m_inShape = false;
                    return;
                }
                break;
            }
        }
    }

private:
    // Follows "&#N" and "&#xN" wherever they stand (a comment's among them, which only makes the
    // check stricter); false once such a number exceeds U+FFFF.
    bool ScanReference(char c)
    {
        switch (m_reference) {
        case Reference::None:
            break;
        case Reference::Ampersand:
            m_reference = c == '#' ? Reference::Hash : Reference::None;
            m_referenceValue = 0;
            return true;
        case Reference::Hash:
            if (c == 'x') {
                m_reference = Reference::Hexadecimal;
                return true;
            }
            m_reference = Reference::Decimal;
            [[fallthrough]];
        case Reference::Decimal:
        case Reference::Hexadecimal: {
            const bool hexadecimal = m_reference == Reference::Hexadecimal;
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hexadecimal && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hexadecimal && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit >= 0) {
                m_referenceValue = std::min<std::uint32_t>(m_referenceValue * (hexadecimal ? 16 : 10) + digit, 0x110000);
                return m_referenceValue <= 0xFFFF;
            }
            m_reference = Reference::None;
            break;
        }
        }
        if (c == '&')
            m_reference = Reference::Ampersand;
        return true;
    }

    enum class Reference { None, Ampersand, Hash, Decimal, Hexadecimal };
    Reference m_reference = Reference::None;
    std::uint32_t m_referenceValue = 0;

    enum class State {
        Text,
        Open,
        Bang,
        BangDash,
        Comment,
        CommentDash,
        CommentDashDash,
        Instruction,
        InstructionEnd,
        Declaration,
        DeclarationQuote,
        Tag,
        Value,
    };

    State m_state = State::Text;
    char m_quote = '"';
    bool m_first = true;
    bool m_inShape = true;
};

// The file, as the streaming reader reads it, with every byte passed through the raw check.
class CheckedFile : public QIODevice {
public:
    // Only a regular file is read (a FIFO would block, a device never end); the path goes to the
    // system as the restore gives it, a lone surrogate kept. Anything else is left unopened, and
    // the restoring path answers for it.
    explicit CheckedFile(const std::wstring& path)
    {
        Kova::OpenedFile file = Kova::OpenRegularFile(Kova::WideToUtf8(path));
        if (!file.descriptor.Valid() ||
            !m_file.open(file.descriptor.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return;
        // The QFile closes it from now on.
        file.descriptor.Release();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool InShape() const { return m_check.InShape(); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_file.atEnd(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = m_file.read(data, maxSize);
        if (count > 0)
            m_check.Scan(data, static_cast<std::size_t>(count));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    RawShapeCheck m_check;
};

// Element and attribute names as a view writes them: ASCII. The two parsers differ in which
// other characters they accept in names.
bool IsPlainName(const QStringRef& name)
{
    if (name.isEmpty())
        return false;
    for (int at = 0; at < name.size(); ++at) {
        const char16_t c = name.at(at).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(other && at > 0))
            return false;
    }
    return true;
}

// One report file read element by element, refusing anything outside the shape.
class ShapedReader {
public:
    enum class Event { Start, End, Finished, OutOfShape };

    explicit ShapedReader(const std::wstring& path) : m_file(path)
    {
        m_reader.setNamespaceProcessing(false);
        if (m_file.isOpen())
            m_reader.setDevice(&m_file);
        else
            m_failed = true;
        m_lastChildIds.push_back(kNoChildYet);
    }

    // The next start or end tag, or the end of the document. After Start, the element's name,
    // id and attributes stay readable until the next call.
    Event Next()
    {
        while (!m_failed) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!m_reader.documentEncoding().isEmpty() &&
                    m_reader.documentEncoding().compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                    m_failed = true;
                break;
            case QXmlStreamReader::DTD:
                if (!IsPlainName(m_reader.dtdName()) || !m_reader.dtdPublicId().isEmpty() ||
                    !m_reader.dtdSystemId().isEmpty() ||
                    m_reader.text().contains(QLatin1Char('[')))
                    m_failed = true;
                break;
            case QXmlStreamReader::Characters:
                if (m_reader.isCDATA())
                    m_failed = true;
                break;
            case QXmlStreamReader::Comment:
                break;
            case QXmlStreamReader::StartElement:
                if (ReadStart())
                    return Event::Start;
                m_failed = true;
                break;
            case QXmlStreamReader::EndElement:
                m_lastChildIds.pop_back();
                return Event::End;
            case QXmlStreamReader::EndDocument:
                if (!m_file.InShape())
                    m_failed = true;
                else
                    return Event::Finished;
                break;
            default:
                // Entity references and declarations, notations, processing instructions, and
                // every parse error.
                m_failed = true;
                break;
            }
            if (!m_file.InShape())
                m_failed = true;
        }
        return Event::OutOfShape;
    }

    // Reads on to the end of the element just started.
    bool SkipElement()
    {
        const std::size_t outside = Depth() - 1;
        while (Depth() > outside) {
            const Event event = Next();
            if (event == Event::OutOfShape || event == Event::Finished)
                return false;
        }
        return true;
    }

    // Open elements, the one just started included.
    std::size_t Depth() const { return m_lastChildIds.size() - 1; }

    std::int32_t Id() const { return m_id; }
    const QStringRef& Name() const { return m_name; }
    const std::optional<QStringRef>& NameAttribute() const { return m_nameAttribute; }
    const std::optional<QStringRef>& Type() const { return m_type; }
    const std::optional<QStringRef>& Color() const { return m_color; }

private:
    static constexpr std::int64_t kNoChildYet = std::numeric_limits<std::int64_t>::min();

    bool ReadStart()
    {
        if (Depth() >= static_cast<std::size_t>(kMaxReportDepth))
            return false;
        m_name = m_reader.qualifiedName();
        if (!IsPlainName(m_name))
            return false;
        m_attributes = m_reader.attributes();
        std::optional<QStringRef> id;
        m_nameAttribute.reset();
        m_type.reset();
        m_color.reset();
        for (const QXmlStreamAttribute& attribute : m_attributes) {
            const QStringRef name = attribute.qualifiedName();
            if (!IsPlainName(name))
                return false;
            if (name == AttributeName(Attribute::ElementId))
                id = attribute.value();
            else if (name == AttributeName(Attribute::Name))
                m_nameAttribute = attribute.value();
            else if (name == AttributeName(Attribute::Type))
                m_type = attribute.value();
            else if (name == AttributeName(Attribute::Color))
                m_color = attribute.value();
        }
        if (!id)
            return false;
        bool converted = false;
        m_id = id->toInt(&converted, 10);
        if (!converted || m_id <= m_lastChildIds.back())
            return false;
        m_lastChildIds.back() = m_id;
        m_lastChildIds.push_back(kNoChildYet);
        return true;
    }

    CheckedFile m_file;
    QXmlStreamReader m_reader;
    bool m_failed = false;
    // For each open element, and the document below them all, the id of its last child so far.
    std::vector<std::int64_t> m_lastChildIds;

    QXmlStreamAttributes m_attributes;
    std::int32_t m_id = 0;
    QStringRef m_name;
    std::optional<QStringRef> m_nameAttribute;
    std::optional<QStringRef> m_type;
    std::optional<QStringRef> m_color;
};

using Event = ShapedReader::Event;

std::wstring Wide(const QStringRef& text)
{
    return ReportFormat::WideText(text.toString());
}

// A pair of elements whose children are being paired, and how many each file has shown so far.
struct OpenPair {
    std::int32_t id2;
    std::int32_t id1;
    std::int64_t children2 = 0;
    std::int64_t children1 = 0;
};

enum class Visit { Descend, Skip, Differ };

// The checks of one pair, in the order and with the texts of the walk over documents.
Visit VisitPair(const ShapedReader& element2, const ShapedReader& element1, std::wstring& message,
                std::string& ids)
{
    bool same = true;
    ids = IdText(element2.Id(), element1.Id());
    if (element2.Id() != element1.Id()) {
        message = L"Nodes have different element id";
        same = false;
    }
    if (element2.Name() != element1.Name()) {
        message = L"Nodes are of different types. Report 1 node is of type " + Wide(element1.Name()) +
                  L". Report 2 node is of type " + Wide(element2.Name());
        same = false;
    }
    if (element2.NameAttribute() && IsSkippedSubtree(*element2.NameAttribute()) && element1.NameAttribute())
        return same ? Visit::Skip : Visit::Differ;
    if (element2.Type() && element1.Type() && *element2.Type() != *element1.Type()) {
        message = L"Nodes have different values for Type Attribute. Report 1 node has Type: " +
                  Wide(*element1.Type()) + L". Report 2 node has Type: " + Wide(*element2.Type());
        same = false;
    }
    if (element2.Color() && element1.Color() && *element2.Color() != *element1.Color()) {
        message = L"Nodes have different Color. Report 1 node has Color: " + Wide(*element1.Color()) +
                  L". Report 2 node has Color: " + Wide(*element2.Color());
        same = false;
    }
    return same ? Visit::Descend : Visit::Differ;
}

// Reads one file to its end after a difference, counting the children of the pairs that were
// open then. The first `stillOpen` of them are still open in this file.
bool CountToEnd(ShapedReader& reader, std::vector<OpenPair>& open, std::size_t stillOpen,
                std::int64_t OpenPair::*children)
{
    for (;;) {
        switch (reader.Next()) {
        case Event::Start: {
            // The pair at index i is an element at depth i + 1; its children lie at depth i + 2.
            const std::size_t depth = reader.Depth();
            if (depth >= 2 && depth - 2 < stillOpen)
                ++(open[depth - 2].*children);
            break;
        }
        case Event::End:
            stillOpen = std::min(stillOpen, reader.Depth());
            break;
        case Event::Finished:
            return true;
        case Event::OutOfShape:
            return false;
        }
    }
}

} // namespace

std::optional<bool> CompareReportFiles(const std::wstring& report1Path, const std::wstring& report2Path,
                                       std::wstring& message, std::string& ids)
{
    ShapedReader report2(report2Path);
    ShapedReader report1(report1Path);
    std::wstring newMessage = message;
    std::string newIds = ids;
    std::vector<OpenPair> open;

    if (report2.Next() != Event::Start || report1.Next() != Event::Start)
        return std::nullopt;
    // Whether the last pair visited differs in itself, and how many of the open pairs each file
    // still has open when the lockstep ends.
    bool differs = false;
    std::size_t stillOpen2 = 0;
    std::size_t stillOpen1 = 0;
    for (bool visit = true;;) {
        if (visit) {
            switch (VisitPair(report2, report1, newMessage, newIds)) {
            case Visit::Descend:
                open.push_back(OpenPair{report2.Id(), report1.Id()});
                break;
            case Visit::Skip:
                if (!report2.SkipElement() || !report1.SkipElement())
                    return std::nullopt;
                break;
            case Visit::Differ:
                differs = true;
                break;
            }
            if (differs) {
                stillOpen2 = stillOpen1 = open.size();
                break;
            }
        }
        if (open.empty())
            break;
        const Event event2 = report2.Next();
        const Event event1 = report1.Next();
        if (event2 == Event::OutOfShape || event1 == Event::OutOfShape)
            return std::nullopt;
        visit = event2 == Event::Start && event1 == Event::Start;
        if (event2 == Event::Start)
            ++open.back().children2;
        if (event1 == Event::Start)
            ++open.back().children1;
        if (event2 == Event::End && event1 == Event::End) {
            open.pop_back();
        } else if (!visit) {
            // One parent ended before the other: its number of children differs.
            differs = true;
            stillOpen2 = event2 == Event::End ? open.size() - 1 : open.size();
            stillOpen1 = event1 == Event::End ? open.size() - 1 : open.size();
            break;
        }
    }

    if (!CountToEnd(report2, open, stillOpen2, &OpenPair::children2) ||
        !CountToEnd(report1, open, stillOpen1, &OpenPair::children1))
        return std::nullopt;
    if (differs) {
        for (const OpenPair& pair : open) {
            if (pair.children2 != pair.children1) {
                newMessage = L"Nodes have different number of children";
                newIds = IdText(pair.id2, pair.id1);
                break;
            }
        }
    }
    message = std::move(newMessage);
    ids = std::move(newIds);
    return !differs;
}

} // namespace Kova::DebugScriptCommands
