/*
 * Converts command-line arguments between bytes and text, and makes a printable form for messages.
 * ArgumentText walks the bytes, keeps each well-formed UTF-8 sequence as a character and maps a
 * stray byte to a lone surrogate; ArgumentBytes maps it back. Both directions and the printable
 * form share one offset, so they must change together.
 */
#include "ArgumentText.h"

namespace KovaScript {
namespace {

constexpr ushort EscapedByteBase = 0xDC00;

// The range starts at 0x80 because a byte below that is a valid sequence by itself and is never
// escaped.
bool IsEscapedByte(ushort code)
{
    return code >= EscapedByteBase + 0x80 && code <= EscapedByteBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence at bytes[index], or 0 when there is none.
int SequenceLength(const QByteArray& bytes, int index)
{
    const auto byte = [&](int at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned char first = byte(index);
    if (first < 0x80)
        return 1;
    int length = 0;
    // Limits for the second byte only. They shut out overlong forms, such as E0 80 80, and values
    // above U+10FFFF, such as F4 90 80 80.
    unsigned char low = 0x80, high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0)
            low = 0xA0;
        if (first == 0xED)
            high = 0x9F;   // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0)
            low = 0x90;
        if (first == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end, such as a final E2 82, counts as none.
    if (index + length > bytes.size())
        return 0;
    for (int next = 1; next < length; ++next) {
        const unsigned char continuation = byte(index + next);
        if (continuation < (next == 1 ? low : 0x80) || continuation > (next == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

QString ArgumentText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (int index = 0; index < bytes.size();) {
        const int length = SequenceLength(bytes, index);
        // Only one byte is consumed, so reading picks up again at the next: FF 61 gives U+DCFF and
        // "a".
        if (length == 0) {
            text += QChar(static_cast<ushort>(EscapedByteBase + static_cast<unsigned char>(bytes[index])));
            ++index;
        } else {
            text += QString::fromUtf8(bytes.constData() + index, length);
            index += length;
        }
    }
    return text;
}

QByteArray ArgumentBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int index = 0; index < text.size(); ++index) {
        const QChar character = text[index];
        const ushort code = character.unicode();
        // Pairs must be tested before escaped bytes: U+1F480 is D83D DC80, and its second half
        // alone would look like the escaped byte 0x80.
        if (character.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            bytes += text.mid(index, 2).toUtf8();
            ++index;
        } else if (IsEscapedByte(code)) {
            bytes += static_cast<char>(code - EscapedByteBase);
        } else if (character.isSurrogate()) {
            // Built by hand because toUtf8 would put a replacement character here. U+D800 becomes
            // ED A0 80.
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += QString(character).toUtf8();
        }
    }
    return bytes;
}

// Hex forms are padded to two digits, so the control character 7 is shown as \x07.
QString ShownArgument(const QString& text)
{
    QString shown;
    for (int index = 0; index < text.size(); ++index) {
        const ushort code = text[index].unicode();
        if (IsEscapedByte(code))
            shown += QStringLiteral("\\x%1").arg(code - EscapedByteBase, 2, 16, QLatin1Char('0'));
        else if (code == '\n')
            shown += QLatin1String("\\n");
        else if (code == '\r')
            shown += QLatin1String("\\r");
        else if (code == '\t')
            shown += QLatin1String("\\t");
        else if (code < 0x20 || code == 0x7F)
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else
            shown += text[index];
    }
    return shown;
}

} // namespace KovaScript
