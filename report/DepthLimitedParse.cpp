#include "report/DepthLimitedParse.h"

#include <QDomDocument>
#include <QIODevice>
#include <QXmlStreamReader>

#include <QHash>

#include <cctype>
#include <cstdint>
#include <cstring>

// The depth guard has to sit between the DOM and its parser, and the SAX classes are the only
// place Qt 5 offers for that; they are deprecated in favour of a parser whose messages differ.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlSimpleReader>

namespace Kova::DebugScriptCommands {

namespace {

const char* Find(const char* from, const char* end, const char* text)
{
    const std::size_t length = std::strlen(text);
    for (const char* at = from; end - at >= static_cast<std::ptrdiff_t>(length); ++at) {
        if (std::memcmp(at, text, length) == 0)
            return at;
    }
    return nullptr;
}

// The end of a tag or declaration that starts at from: the first '>' outside quotes (and, for a
// declaration, outside its [...] internal subset); null when the text ends first.
const char* TagEnd(const char* from, const char* end, bool declaration)
{
    char quote = 0;
    int subset = 0;
    for (const char* at = from; at < end; ++at) {
        const char c = *at;
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (declaration && c == '[') {
            ++subset;
        } else if (declaration && c == ']') {
            --subset;
        } else if (c == '>' && subset <= 0) {
            return at;
        }
    }
    return nullptr;
}

// A quick look at the markup of a text in an ASCII-compatible encoding: true only when it is
// sure that no element lies deeper than maxDepth, that is when every construct ends, no end tag
// closes more than was opened, and the nesting stays within the limit. Anything it is unsure of
// (a text that is not plain markup, a construct cut short) leaves the answer to the streaming
// reader. It reads each byte once and builds nothing, where the reader decodes and checks every
// name; that makes the usual case, a well-formed shallow report, cheap.
bool SurelyShallow(const QByteArray& bytes, int maxDepth)
{
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE") || bytes.contains('\0'))
        return false; // UTF-16 or UTF-32: not bytes of markup
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    int depth = 0;
    while ((at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr) {
        const char* close = nullptr;
        if (end - at >= 4 && std::memcmp(at, "<!--", 4) == 0) {
            close = Find(at + 4, end, "-->");
        } else if (end - at >= 9 && std::memcmp(at, "<![CDATA[", 9) == 0) {
            close = Find(at + 9, end, "]]>");
        } else if (end - at >= 2 && at[1] == '?') {
            close = Find(at + 2, end, "?>");
        } else if (end - at >= 2 && at[1] == '!') {
            close = TagEnd(at + 2, end, true);
        } else if (end - at >= 2 && at[1] == '/') {
            close = TagEnd(at + 2, end, false);
            if (--depth < 0)
                return false;
        } else {
            close = TagEnd(at + 1, end, false);
            if (close == nullptr)
                return false;
            if (depth + 1 > maxDepth)
                return false;
            if (close[-1] != '/')
                ++depth;
        }
        if (close == nullptr)
            return false;
        at = close + 1;
    }
    return true;
}

bool IsNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == ':' || c == '-' || c == '.';
}

const char* SkipSpace(const char* at, const char* end)
{
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r'))
        ++at;
    return at;
}

// Saturating, so that a chain of entities that doubles at every step cannot overflow.
qint64 Add(qint64 a, qint64 b)
{
    constexpr qint64 kCeiling = qint64{1} << 50;
    return a + b > kCeiling ? kCeiling : a + b;
}

class EntityTable {
public:
    explicit EntityTable(const QByteArray& bytes)
    {
        const char* const begin = bytes.constData();
        const char* const end = begin + bytes.size();
        const char* at = begin;
        // QByteArray's search skips ahead, which matters for the many large files that declare
        // nothing at all.
        for (int found = bytes.indexOf("<!ENTITY"); found >= 0; found = bytes.indexOf("<!ENTITY", static_cast<int>(at - begin))) {
            at = SkipSpace(begin + found + 8, end);
            if (at < end && *at == '%') { // a parameter entity: only used inside the declarations
                ++at;
                continue;
            }
            const char* nameEnd = at;
            while (nameEnd < end && IsNameByte(*nameEnd))
                ++nameEnd;
            const QByteArray name(at, static_cast<int>(nameEnd - at));
            at = SkipSpace(nameEnd, end);
            if (at < end && (*at == '"' || *at == '\'')) {
                const char* valueEnd = static_cast<const char*>(std::memchr(at + 1, *at, static_cast<std::size_t>(end - at - 1)));
                if (valueEnd == nullptr)
                    break;
                // The first declaration of a name is the one that counts.
                if (!name.isEmpty() && !m_values.contains(name))
                    m_values.insert(name, QByteArray(at + 1, static_cast<int>(valueEnd - at - 1)));
                at = valueEnd + 1;
            }
            m_declarationsEnd = at - begin;
        }
    }

    bool Empty() const { return m_values.isEmpty(); }
    qint64 DeclarationsEnd() const { return m_declarationsEnd; }

    // The characters a reference to the entity puts in place of itself, at most; an undeclared
    // or external entity adds nothing.
    qint64 ExpandedSize(const QByteArray& name, int depth = 0)
    {
        const auto known = m_sizes.constFind(name);
        if (known != m_sizes.constEnd())
            return *known;
        const auto value = m_values.constFind(name);
        if (value == m_values.constEnd() || depth > 16)
            return 0;
        const qint64 size = ReferencesSize(*value, 0, depth + 1, true);
        m_sizes.insert(name, size);
        return size;
    }

    // The size of the text with every general entity reference in it expanded; with literal
    // false, only what the references add.
    qint64 ReferencesSize(const QByteArray& text, qint64 from, int depth, bool literal)
    {
        qint64 size = literal ? text.size() : 0;
        const char* const end = text.constData() + text.size();
        const char* at = text.constData() + from;
        while ((at = static_cast<const char*>(std::memchr(at, '&', static_cast<std::size_t>(end - at)))) != nullptr) {
            const char* nameEnd = ++at;
            while (nameEnd < end && IsNameByte(*nameEnd))
                ++nameEnd;
            if (nameEnd == at || nameEnd == end || *nameEnd != ';')
                continue;
            const QByteArray name(at, static_cast<int>(nameEnd - at));
            if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot")
                size = Add(size, ExpandedSize(name, depth));
            at = nameEnd + 1;
        }
        return size;
    }

private:
    QHash<QByteArray, QByteArray> m_values;
    QHash<QByteArray, qint64> m_sizes;
    qint64 m_declarationsEnd = 0;
};

} // namespace

bool EntitiesExpandBeyond(const QByteArray& bytes, qint64 maxCharacters)
{
    EntityTable entities(bytes);
    if (entities.Empty())
        return false;
    const qint64 added = entities.ReferencesSize(bytes, entities.DeclarationsEnd(), 0, false);
    return Add(bytes.size(), added) > maxCharacters;
}

bool NestsDeeperThan(QIODevice& device, int maxDepth, qint64 maxCharacters)
{
    return NestsDeeperThan(device.readAll(), maxDepth, maxCharacters);
}

bool NestsDeeperThan(const QByteArray& bytes, int maxDepth, qint64 maxCharacters)
{
    if (SurelyShallow(bytes, maxDepth))
        return false;
    QXmlStreamReader reader(bytes);
    // The DOM parser reads prefixed names without checking their declarations; so must the scan,
    // or it would stop early on files that parse.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    qint64 characters = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > maxDepth)
                return true;
            characters += reader.qualifiedName().size();
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& attribute : attributes)
                characters += attribute.qualifiedName().size() + attribute.value().size();
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            characters += reader.text().size();
            break;
        default:
            break;
        }
        if (characters > maxCharacters)
            return false;
    }
    return false;
}

namespace {

// The input as the parser reads it, one character at a time, with a rough idea of where it
// stands: in content, or inside markup (a tag, a comment, a declaration). The DOM, when it parses
// with its own reader, keeps a reference to an undeclared entity only where it stands in content
// and drops one in an attribute value or a declaration; given another reader, as here, it cannot
// tell them apart and keeps all of them. This tells them apart for the guard, so that the
// guarded parse builds what the DOM's own builds.
class PlacedInputSource : public QXmlInputSource {
public:
    explicit PlacedInputSource(QIODevice* device) : QXmlInputSource(device) {}

    bool InContent() const { return m_place == Place::Content; }

    QChar next() override
    {
        const QChar c = QXmlInputSource::next();
        if (c != QXmlInputSource::EndOfData && c != QXmlInputSource::EndOfDocument)
            Advance(c.unicode());
        return c;
    }
    void reset() override
    {
        QXmlInputSource::reset();
        m_place = Place::Content;
        m_recent = 0;
    }

private:
    enum class Place { Content, Open, Bang, Tag, Comment, CData, Instruction, Declaration };

    // Whether the last characters read, newest last, are these.
    bool EndsWith(const char* text) const
    {
        const std::size_t length = std::strlen(text);
        std::uint32_t expected = 0;
        for (std::size_t i = 0; i < length; ++i)
            expected = (expected << 8) | static_cast<unsigned char>(text[i]);
        const std::uint32_t mask = length >= 4 ? 0xFFFFFFFFu : (1u << (8 * length)) - 1;
        return (m_recent & mask) == expected;
    }

    void Advance(char16_t c)
    {
        m_recent = (m_recent << 8) | (c < 0x80 ? c : 0xFF);
        switch (m_place) {
        case Place::Content:
            if (c == '<')
                m_place = Place::Open;
            break;
        case Place::Open:
            // The parser reads the document's first character twice; a second '<' never starts
            // anything else.
            if (c == '<')
                break;
            m_quote = 0;
            m_place = c == '!' ? Place::Bang : c == '?' ? Place::Instruction : c == '>' ? Place::Content : Place::Tag;
            break;
        case Place::Bang:
            m_place = c == '-' ? Place::Comment : c == '[' ? Place::CData : Place::Declaration;
            m_subset = 0;
            m_innerComment = false;
            break;
        case Place::Tag:
            if (m_quote != 0) {
                if (c == m_quote)
                    m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '>') {
                m_place = Place::Content;
            }
            break;
        case Place::Comment:
            if (EndsWith("-->"))
                m_place = Place::Content;
            break;
        case Place::CData:
            if (EndsWith("]]>"))
                m_place = Place::Content;
            break;
        case Place::Instruction:
            if (EndsWith("?>"))
                m_place = Place::Content;
            break;
        case Place::Declaration:
            // A document type with its internal subset: quoted values, comments and nested
            // declarations, and brackets around the subset.
            if (m_innerComment) {
                if (EndsWith("-->"))
                    m_innerComment = false;
            } else if (m_quote != 0) {
                if (c == m_quote)
                    m_quote = 0;
            } else if (EndsWith("<!--")) {
                m_innerComment = true;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '[') {
                ++m_subset;
            } else if (c == ']') {
                --m_subset;
            } else if (c == '>' && m_subset <= 0) {
                m_place = Place::Content;
            }
            break;
        }
    }

    Place m_place = Place::Content;
    std::uint32_t m_recent = 0;
    char16_t m_quote = 0;
    int m_subset = 0;
    bool m_innerComment = false;
};

// Passes every content event on to the DOM's handler, except an element that would nest too
// deep or content beyond the character budget: returning false there makes the parser stop and
// report a fatal error.
class DepthGuard : public QXmlContentHandler {
public:
    DepthGuard(int maxDepth, qint64 maxCharacters) : m_maxDepth(maxDepth), m_maxCharacters(maxCharacters) {}

    void SetInner(QXmlContentHandler* inner) { m_inner = inner; }
    void SetSource(const PlacedInputSource* source) { m_source = source; }
    bool Tripped() const { return m_tripped; }
    bool TooLarge() const { return m_tooLarge; }

    void setDocumentLocator(QXmlLocator* locator) override { m_inner->setDocumentLocator(locator); }
    bool startDocument() override { return m_inner->startDocument(); }
    bool endDocument() override { return m_inner->endDocument(); }
    bool startPrefixMapping(const QString& prefix, const QString& uri) override
    {
        return m_inner->startPrefixMapping(prefix, uri);
    }
    bool endPrefixMapping(const QString& prefix) override { return m_inner->endPrefixMapping(prefix); }
    bool startElement(const QString& namespaceUri, const QString& localName, const QString& qualifiedName,
                      const QXmlAttributes& attributes) override
    {
        if (m_depth >= m_maxDepth) {
            m_tripped = true;
            return false;
        }
        qint64 size = qualifiedName.size();
        for (int i = 0; i < attributes.count(); ++i)
            size += attributes.qName(i).size() + attributes.value(i).size();
        if (!Count(size))
            return false;
        ++m_depth;
        return m_inner->startElement(namespaceUri, localName, qualifiedName, attributes);
    }
    bool endElement(const QString& namespaceUri, const QString& localName, const QString& qualifiedName) override
    {
        --m_depth;
        return m_inner->endElement(namespaceUri, localName, qualifiedName);
    }
    bool characters(const QString& text) override { return Count(text.size()) && m_inner->characters(text); }
    bool ignorableWhitespace(const QString& text) override
    {
        return Count(text.size()) && m_inner->ignorableWhitespace(text);
    }
    bool processingInstruction(const QString& target, const QString& data) override
    {
        return Count(target.size() + data.size()) && m_inner->processingInstruction(target, data);
    }
    bool skippedEntity(const QString& name) override
    {
        if (m_source != nullptr && !m_source->InContent())
            return true;
        return m_inner->skippedEntity(name);
    }
    QString errorString() const override
    {
        if (m_tripped)
            return QStringLiteral("element nested too deep");
        if (m_tooLarge)
            return QStringLiteral("entities expand too far");
        return m_inner->errorString();
    }

private:
    bool Count(qint64 size)
    {
        m_characters += size;
        if (m_characters <= m_maxCharacters)
            return true;
        m_tooLarge = true;
        return false;
    }

    QXmlContentHandler* m_inner = nullptr;
    const PlacedInputSource* m_source = nullptr;
    const int m_maxDepth;
    const qint64 m_maxCharacters;
    int m_depth = 0;
    qint64 m_characters = 0;
    bool m_tripped = false;
    bool m_tooLarge = false;
};

// The DOM installs its own content handler on the reader it is given; this reader slips the
// guard in front of it.
class DepthGuardedReader : public QXmlSimpleReader {
public:
    DepthGuardedReader(int maxDepth, qint64 maxCharacters) : m_guard(maxDepth, maxCharacters)
    {
        // The settings QDomDocument::setContent(QIODevice*, ...) parses with.
        setFeature(QStringLiteral("http://xml.org/sax/features/namespaces"), false);
        setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
        setFeature(QStringLiteral("http://trolltech.com/xml/features/report-whitespace-only-CharData"), false);
    }

    void setContentHandler(QXmlContentHandler* handler) override
    {
        m_guard.SetInner(handler);
        QXmlSimpleReader::setContentHandler(handler != nullptr ? &m_guard : nullptr);
    }

    bool Tripped() const { return m_guard.Tripped(); }
    bool TooLarge() const { return m_guard.TooLarge(); }
    void SetSource(const PlacedInputSource* source) { m_guard.SetSource(source); }

private:
    DepthGuard m_guard;
};

} // namespace

namespace {

// Keeps the message and position of a fatal error, which the DOM keeps in its own handler, and
// passes every error on.
class RecordedErrors : public QXmlErrorHandler {
public:
    explicit RecordedErrors(QXmlErrorHandler& inner) : m_inner(inner) {}

    bool warning(const QXmlParseException& exception) override { return m_inner.warning(exception); }
    bool error(const QXmlParseException& exception) override { return m_inner.error(exception); }
    bool fatalError(const QXmlParseException& exception) override
    {
        m_message = exception.message();
        m_line = exception.lineNumber();
        m_column = exception.columnNumber();
        return m_inner.fatalError(exception);
    }
    QString errorString() const override { return m_inner.errorString(); }

    void Into(ParseOutcome& outcome) const
    {
        outcome.message = m_message;
        outcome.line = m_line;
        outcome.column = m_column;
    }

private:
    QXmlErrorHandler& m_inner;
    QString m_message;
    int m_line = 0;
    int m_column = 0;
};

} // namespace

ParseOutcome ParseNestingAtMost(QIODevice& device, QXmlDefaultHandler& handler, int maxDepth, qint64 maxCharacters)
{
    // Where a skipped entity stands matters only to what the DOM builds for it, so the handler
    // is given every one, from a plain source.
    QXmlInputSource source(&device);
    DepthGuardedReader reader(maxDepth, maxCharacters);
    RecordedErrors errors(handler);
    // As QDomDocument::setContent installs its handler.
    reader.setContentHandler(&handler);
    reader.setErrorHandler(&errors);
    reader.setLexicalHandler(&handler);
    reader.setDeclHandler(&handler);
    reader.setDTDHandler(&handler);
    ParseOutcome outcome;
    if (reader.parse(&source)) {
        outcome.status = ParseOutcome::Status::Parsed;
        return outcome;
    }
    if (reader.Tripped())
        outcome.status = ParseOutcome::Status::TooDeep;
    else if (reader.TooLarge())
        outcome.status = ParseOutcome::Status::TooLarge;
    else
        outcome.status = ParseOutcome::Status::Malformed;
    errors.Into(outcome);
    return outcome;
}

ParseOutcome ParseNestingAtMost(QIODevice& device, QDomDocument& document, int maxDepth, qint64 maxCharacters)
{
    PlacedInputSource source(&device);
    DepthGuardedReader reader(maxDepth, maxCharacters);
    reader.SetSource(&source);
    ParseOutcome outcome;
    if (document.setContent(&source, &reader, &outcome.message, &outcome.line, &outcome.column))
        outcome.status = ParseOutcome::Status::Parsed;
    else if (reader.Tripped())
        outcome.status = ParseOutcome::Status::TooDeep;
    else if (reader.TooLarge())
        outcome.status = ParseOutcome::Status::TooLarge;
    else
        outcome.status = ParseOutcome::Status::Malformed;
    return outcome;
}

} // namespace Kova::DebugScriptCommands

QT_WARNING_POP
