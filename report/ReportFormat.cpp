/*
 * Reads the compared attributes and ordered children out of DOM nodes, and builds the texts a
 * comparison reports. WideText joins surrogate pairs into code points for the message;
 * MismatchText later splits them again while narrowing to bytes.
 */
#include "report/ReportFormat.h"

#include <QDomNamedNodeMap>

#include <algorithm>
#include <cstdio>

namespace Kova::ReportFormat {

namespace {

// The walks look attributes up a million times over; each name is converted once.
const QString& AttributeText(Attribute attribute)
{
    // Indexed by the enum's value, so the entries must stay in the order Attribute declares them.
    static const QString names[] = {
        AttributeName(Attribute::ElementId),
        AttributeName(Attribute::Name),
        AttributeName(Attribute::Type),
        AttributeName(Attribute::Color),
    };
    return names[static_cast<int>(attribute)];
}

std::string LowBytesOfUtf16(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t character : text) {
        const auto code = static_cast<std::uint32_t>(character);
        // U+1F600 has offset 0xF600, giving units 0xD83D and 0xDE00, hence the bytes 0x3D and
        // 0x00.
        if (code > 0xFFFF && code <= 0x10FFFF) {
            // Its two surrogate units, high then low.
            const std::uint32_t offset = code - 0x10000;
            bytes.push_back(static_cast<char>((0xD800 + (offset >> 10)) & 0xFF));
            bytes.push_back(static_cast<char>((0xDC00 + (offset & 0x3FF)) & 0xFF));
        } else {
            // A value above 0x10FFFF is no code point; it is replaced by U+FFFD and leaves the
            // byte 0xFD.
            bytes.push_back(static_cast<char>((code > 0x10FFFF ? 0xFFFD : code) & 0xFF));
        }
    }
    return bytes;
}

} // namespace

std::string IdText(std::int32_t report2Id, std::int32_t report1Id)
{
    // The longest text, two ids of -2147483648 and the comma, takes 23 characters plus the
    // terminator.
    char text[32];
    const int length = std::snprintf(text, sizeof(text), "%d,%d", report2Id, report1Id);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string MismatchText(const std::wstring& message, const std::string& ids)
{
    return LowBytesOfUtf16(message + L", the two reports don't match at Element IDs: ") + ids +
           " in Report 2 and Report 1 respectively.";
}

std::wstring WideText(const QString& text)
{
    std::wstring wide;
    wide.reserve(static_cast<std::size_t>(text.size()));
    for (int index = 0; index < text.size(); ++index) {
        const QChar unit = text.at(index);
        // The bound is tested before the next unit is read, so a high surrogate ending the text is
        // copied alone.
        if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
            wide.push_back(static_cast<wchar_t>(QChar::surrogateToUcs4(unit, text.at(index + 1))));
            ++index;
        } else {
            wide.push_back(static_cast<wchar_t>(unit.unicode()));
        }
    }
    return wide;
}

std::optional<QString> ReadAttribute(const QDomNode& node, Attribute attribute)
{
    const QDomNode item = node.attributes().namedItem(AttributeText(attribute));
    // A missing attribute, or a node that has no attributes, gives a null item here, while an
    // empty value still counts as present.
    if (!item.isAttr())
        return std::nullopt;
    return item.toAttr().value();
}

std::optional<std::int32_t> ReadElementId(const QDomNode& node)
{
    const std::optional<QString> text = ReadAttribute(node, Attribute::ElementId);
    if (!text)
        return std::nullopt;
    bool converted = false;
    // Base 10 is fixed, so "12" reads as 12, while "0x10" and numbers outside the int range give
    // no id.
    const int id = text->toInt(&converted, 10);
    if (!converted)
        return std::nullopt;
    return id;
}

Children CollectChildren(const QDomNode& node)
{
    Children children;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // Text, comments and elements without a readable id drop out here, so they don't count
        // towards the number of children.
        if (const std::optional<std::int32_t> id = ReadElementId(child))
            children.emplace_back(*id, child);
    }
    // Children with ids 3, 1, 3 come out as 1, 3, keeping the earlier 3.
    OrderById(children);
    return children;
}

} // namespace Kova::ReportFormat
