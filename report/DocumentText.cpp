#include "report/DocumentText.h"

#include "report/AttributeOrder.h"
#include "report/XmlTextPieces.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QDomNode>
#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Kova::DebugScriptCommands {

namespace {

using XmlText::IsSurrogate;
using XmlText::JoinPair;
using XmlText::Place;

const char16_t* UnitsOf(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// The text of one document, written into a sink that takes runs of UTF-16 units (any surrogate
// in them one of a pair) and ASCII pieces.
template <typename Sink>
class Writer {
public:
    explicit Writer(Sink& sink) : m_sink(sink) {}

    bool Write(const QDomDocument& document)
    {
        QDomNode node = document.firstChild();
        if (node.isNull())
            return true;
        if (!WriteDocumentType(document.doctype()))
            return false;

        // The elements whose children are being written, each with the node that follows it.
        struct Open {
            QString name;
            QDomNode next;
        };
        std::vector<Open> open;
        bool previousIsText = false;
        while (!node.isNull()) {
            QDomNode next = node.nextSibling();
            const bool nextIsText = !next.isNull() && next.isText();
            const int depth = static_cast<int>(open.size());
            switch (node.nodeType()) {
            case QDomNode::ElementNode: {
                const QDomElement element = node.toElement();
                if (!element.namespaceURI().isNull())
                    return false;
                const QString name = element.tagName();
                if (!previousIsText)
                    m_sink.Spaces(depth);
                m_sink.Ascii("<", 1);
                if (!Raw(name) || !WriteAttributes(element))
                    return false;
                QDomNode child = element.firstChild();
                if (!child.isNull()) {
                    if (child.isText())
                        m_sink.Ascii(">", 1);
                    else
                        m_sink.Ascii(">\n", 2);
                    open.push_back(Open{name, std::move(next)});
                    previousIsText = false;
                    node = std::move(child);
                    continue;
                }
                m_sink.Ascii("/>", 2);
                if (!nextIsText)
                    m_sink.Ascii("\n", 1);
                previousIsText = false;
                break;
            }
            case QDomNode::CommentNode: {
                const QString value = node.nodeValue();
                if (!previousIsText)
                    m_sink.Spaces(depth);
                m_sink.Ascii("<!--", 4);
                if (!Raw(value))
                    return false;
                // Qt keeps a comment that ends in '-' from ending in "--->".
                if (value.endsWith(QLatin1Char('-')))
                    m_sink.Ascii(" ", 1);
                m_sink.Ascii("-->", 3);
                if (!nextIsText)
                    m_sink.Ascii("\n", 1);
                previousIsText = false;
                break;
            }
            case QDomNode::TextNode:
                // Text outside every element has its quotes replaced too; no report holds any.
                if (open.empty() || !Escaped(node.nodeValue(), Place::Text))
                    return false;
                previousIsText = true;
                break;
            default:
                return false;
            }
            node = std::move(next);
            while (node.isNull() && !open.empty()) {
                Open closing = std::move(open.back());
                open.pop_back();
                if (!previousIsText)
                    m_sink.Spaces(static_cast<int>(open.size()));
                m_sink.Ascii("</", 2);
                Raw(closing.name);
                if (closing.next.isNull() || !closing.next.isText())
                    m_sink.Ascii(">\n", 2);
                else
                    m_sink.Ascii(">", 1);
                previousIsText = false;
                node = std::move(closing.next);
            }
        }
        return m_sink.Good();
    }

private:
    // Only "<!DOCTYPE name>": identifiers, entities and notations are written by Qt's writer.
    bool WriteDocumentType(const QDomDocumentType& type)
    {
        if (type.isNull())
            return true;
        if (!type.publicId().isNull() || !type.systemId().isNull() || !type.internalSubset().isEmpty() ||
            type.entities().count() != 0 || type.notations().count() != 0)
            return false;
        const QString name = type.name();
        if (name.isEmpty())
            return true;
        m_sink.Ascii("<!DOCTYPE ", 10);
        if (!Raw(name))
            return false;
        m_sink.Ascii(">\n", 2);
        return true;
    }

    bool WriteAttributes(const QDomElement& element)
    {
        // In the order the map's own writer visits them, each once.
        for (const QDomAttr& attribute : m_attributes.Of(element.attributes())) {
            if (attribute.isNull() || !attribute.namespaceURI().isNull())
                return false;
            m_sink.Ascii(" ", 1);
            if (!Raw(attribute.name()))
                return false;
            m_sink.Ascii("=\"", 2);
            if (!Escaped(attribute.value(), Place::Attribute))
                return false;
            m_sink.Ascii("\"", 1);
        }
        return true;
    }

    // A name or comment, written as it stands.
    bool Raw(const QString& text)
    {
        return XmlText::WriteRaw(m_sink, UnitsOf(text), static_cast<std::size_t>(text.size()));
    }

    bool Escaped(const QString& text, Place place)
    {
        return XmlText::WriteEscaped(m_sink, UnitsOf(text), static_cast<std::size_t>(text.size()), place);
    }

    Sink& m_sink;
    AttributeVisitor m_attributes;
};

std::size_t Utf8Bytes(char16_t unit)
{
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

class MeasuringSink {
public:
    void Units(const char16_t* units, std::size_t count)
    {
        m_size.units += count;
        for (std::size_t at = 0; at < count; ++at) {
            // Each unit of a pair: half a wide character and two bytes of UTF-8.
            if (IsSurrogate(units[at])) {
                m_size.utf8Bytes += 2;
                m_halves += 1;
            } else {
                m_size.utf8Bytes += Utf8Bytes(units[at]);
            }
        }
    }
    void Ascii(const char*, std::size_t count)
    {
        m_size.units += count;
        m_size.utf8Bytes += count;
    }
    void Spaces(int count) { Ascii(nullptr, static_cast<std::size_t>(count)); }
    bool Good() const { return true; }

    DocumentTextSize Size() const
    {
        DocumentTextSize size = m_size;
        size.units -= m_halves / 2;
        return size;
    }

private:
    DocumentTextSize m_size;
    std::size_t m_halves = 0;
};

// Widens through a block on the stack, so that the string grows by whole blocks.
class WideSink {
public:
    explicit WideSink(std::wstring& text) : m_text(text) {}
    ~WideSink() { Flush(); }

    void Units(const char16_t* units, std::size_t count)
    {
        while (count > 0) {
            // A block ends one short of a pair that would straddle it, so each pair is joined.
            std::size_t step = std::min(count, kBlock - m_filled);
            if (step < count && (units[step - 1] & 0xFC00) == 0xD800)
                --step;
            char16_t surrogates = 0;
            for (std::size_t at = 0; at < step; ++at)
                surrogates |= static_cast<char16_t>(IsSurrogate(units[at]));
            if (surrogates == 0) {
                for (std::size_t at = 0; at < step; ++at)
                    m_block[m_filled + at] = static_cast<wchar_t>(units[at]);
                m_filled += step;
            } else {
                for (std::size_t at = 0; at < step; ++at) {
                    if (IsSurrogate(units[at])) {
                        m_block[m_filled++] = static_cast<wchar_t>(JoinPair(units[at], units[at + 1]));
                        ++at;
                    } else {
                        m_block[m_filled++] = static_cast<wchar_t>(units[at]);
                    }
                }
            }
            units += step;
            count -= step;
            if (m_filled == kBlock || step == 0)
                Flush();
        }
    }
    void Ascii(const char* text, std::size_t count)
    {
        if (kBlock - m_filled < count)
            Flush();
        for (std::size_t at = 0; at < count; ++at)
            m_block[m_filled + at] = static_cast<wchar_t>(static_cast<unsigned char>(text[at]));
        m_filled += count;
    }
    void Spaces(int count)
    {
        for (auto left = static_cast<std::size_t>(count); left > 0;) {
            if (m_filled == kBlock)
                Flush();
            const std::size_t step = std::min(left, kBlock - m_filled);
            std::fill_n(m_block + m_filled, step, L' ');
            m_filled += step;
            left -= step;
        }
    }
    bool Good() const { return true; }

    void Flush()
    {
        m_text.append(m_block, m_filled);
        m_filled = 0;
    }

private:
    // Larger than any ASCII piece the writer hands over.
    static constexpr std::size_t kBlock = 4096;
    std::wstring& m_text;
    wchar_t m_block[kBlock];
    std::size_t m_filled = 0;
};

class Utf8Sink {
public:
    Utf8Sink(std::size_t blockBytes, const std::function<bool(const char*, std::size_t)>& write)
        : m_block(std::max<std::size_t>(blockBytes, 64)), m_write(write)
    {
    }

    void Units(const char16_t* units, std::size_t count)
    {
        for (std::size_t at = 0; at < count; ++at) {
            if (m_block.size() - m_filled < 4)
                Flush();
            const char16_t unit = units[at];
            char* out = m_block.data() + m_filled;
            if (IsSurrogate(unit)) {
                const char32_t character = JoinPair(unit, units[++at]);
                out[0] = static_cast<char>(0xF0 | (character >> 18));
                out[1] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
                out[2] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
                out[3] = static_cast<char>(0x80 | (character & 0x3F));
                m_filled += 4;
            } else if (unit < 0x80) {
                out[0] = static_cast<char>(unit);
                m_filled += 1;
            } else if (unit < 0x800) {
                out[0] = static_cast<char>(0xC0 | (unit >> 6));
                out[1] = static_cast<char>(0x80 | (unit & 0x3F));
                m_filled += 2;
            } else {
                out[0] = static_cast<char>(0xE0 | (unit >> 12));
                out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (unit & 0x3F));
                m_filled += 3;
            }
        }
    }
    void Ascii(const char* text, std::size_t count)
    {
        for (std::size_t at = 0; at < count; ++at) {
            if (m_filled == m_block.size())
                Flush();
            m_block[m_filled++] = text == nullptr ? ' ' : text[at];
        }
    }
    void Spaces(int count) { Ascii(nullptr, static_cast<std::size_t>(count)); }
    bool Good()
    {
        Flush();
        return m_good;
    }

private:
    void Flush()
    {
        if (m_filled > 0 && m_good)
            m_good = m_write(m_block.data(), m_filled);
        m_filled = 0;
    }

    std::vector<char> m_block;
    std::size_t m_filled = 0;
    const std::function<bool(const char*, std::size_t)>& m_write;
    bool m_good = true;
};

} // namespace

std::optional<DocumentTextSize> MeasureDocumentText(const QDomDocument& document)
{
    MeasuringSink sink;
    if (!Writer<MeasuringSink>(sink).Write(document))
        return std::nullopt;
    return sink.Size();
}

bool WriteDocumentText(const QDomDocument& document, std::wstring& text)
{
    WideSink sink(text);
    const bool written = Writer<WideSink>(sink).Write(document);
    sink.Flush();
    return written;
}

bool WriteDocumentUtf8(const QDomDocument& document, std::size_t blockBytes,
                       const std::function<bool(const char* data, std::size_t size)>& write)
{
    Utf8Sink sink(blockBytes, write);
    return Writer<Utf8Sink>(sink).Write(document);
}

} // namespace Kova::DebugScriptCommands
