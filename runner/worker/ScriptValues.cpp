/*
 * Converts values between the script engine and the commands' WeakValue, and text between Qt's
 * UTF-16 and wide strings. ToWeakValue walks a value recursively through Convert and ConvertArray
 * and returns nullopt for anything without a command form; DescribeScriptValue then words the
 * reason for such a refused value. ToScriptValue goes the other way, and both directions use the
 * same pair of text functions for strings.
 */
#include "ScriptValues.h"

#include "common/WideText.h"

#include <QJSEngine>

#include <cstdint>
#include <vector>

namespace KovaScript {

// Yields one wchar_t for each code point, which relies on a wchar_t of 32 bits, as on Linux and
// macOS.
std::wstring ToWideString(const QString& text)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t count = static_cast<std::size_t>(text.size());
    std::wstring wide;
    // The count of UTF-16 units is an upper bound, since a surrogate pair shrinks to one
    // character.
    wide.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // For the pair D83D DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200 and 0x10000
            // gives 0x1F600. The extra step of i then passes over the second half.
            wide.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else {
            // A lone surrogate is carried as its own value, as every other unit.
            wide.push_back(static_cast<wchar_t>(unit));
        }
    }
    return wide;
}

QString FromWideString(const std::wstring& text)
{
    QString units;
    units.reserve(static_cast<int>(text.size()));
    for (const wchar_t character : text) {
        // Made unsigned so that a negative wchar_t lands in the replacement branch instead of
        // passing as a small code point.
        const auto codePoint = static_cast<std::uint32_t>(character);
        if (codePoint < 0x10000) {
            // Lone surrogates pass through here unchanged, so text that ToWideString carried over
            // comes back the same.
            units.append(QChar(static_cast<char16_t>(codePoint)));
        } else if (codePoint <= 0x10FFFF) {
            const std::uint32_t offset = codePoint - 0x10000;
            // The reverse of the sum in ToWideString: 0x1F600 leaves the offset 0xF600, whose
            // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            units.append(QChar(static_cast<char16_t>(0xD800 + (offset >> 10))));
            units.append(QChar(static_cast<char16_t>(0xDC00 + (offset & 0x3FF))));
        } else {
            units.append(QChar(QChar::ReplacementCharacter));
        }
    }
    return units;
}

namespace {

std::optional<WeakValue> Convert(const QJSValue& value, int depth);

// No command takes more than a list of numbers; these bounds keep a cyclic, deeply nested or
// huge array from exhausting the stack or the memory before the type check can refuse it.
std::optional<WeakValue> ConvertArray(const QJSValue& value, int depth)
{
    // The outermost array has depth 0, so kMaxArrayNesting levels are accepted and the next is
    // refused; an array that contains itself ends here too.
    if (depth >= kMaxArrayNesting)
        return std::nullopt;
    const quint32 length = value.property(QStringLiteral("length")).toUInt();
    // Must stay ahead of the reserve below, which would otherwise allocate for whatever length the
    // script claims.
    if (length > kMaxArrayItems)
        return std::nullopt;
    std::vector<WeakValue> items;
    items.reserve(length);
    for (quint32 index = 0; index < length; ++index) {
        // One item without a command form refuses the whole array. A hole in a sparse array reads
        // as undefined and is accepted.
        std::optional<WeakValue> item = Convert(value.property(index), depth + 1);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return *WeakValue::FromArray(std::move(items));
}

std::optional<WeakValue> Convert(const QJSValue& value, int depth)
{
    // null and undefined become the same value, so a null that makes the round trip returns to the
    // script as undefined.
    if (value.isUndefined() || value.isNull())
        return *WeakValue::Undefined();
    if (value.isBool())
        return *WeakValue::FromBool(value.toBool());
    if (value.isNumber())
        return *WeakValue::FromNumber(value.toNumber());
    if (value.isString())
        return *WeakValue::FromString(ToWideString(value.toString()));
    if (value.isArray())
        return ConvertArray(value, depth);
    return std::nullopt;
}

// Whether an array breaks the bounds above (itself or through an item).
bool BreaksArrayBounds(const QJSValue& value, int depth)
{
    if (!value.isArray())
        return false;
    // These limits have to match those of ConvertArray, or DescribeScriptValue would give the
    // wrong reason for a refusal.
    if (depth >= kMaxArrayNesting)
        return true;
    const quint32 length = value.property(QStringLiteral("length")).toUInt();
    if (length > kMaxArrayItems)
        return true;
    for (quint32 index = 0; index < length; ++index) {
        if (BreaksArrayBounds(value.property(index), depth + 1))
            return true;
    }
    return false;
}

} // namespace

std::optional<WeakValue> ToWeakValue(const QJSValue& value)
{
    return Convert(value, 0);
}

QJSValue ToScriptValue(QJSEngine& engine, const WeakValue& value)
{
    switch (value.GetKind()) {
    case WeakValue::Kind::Undefined:
        return QJSValue(QJSValue::UndefinedValue);
    case WeakValue::Kind::Bool:
        return QJSValue(value.AsBool());
    case WeakValue::Kind::Number:
        return QJSValue(value.AsNumber());
    case WeakValue::Kind::String:
        return QJSValue(FromWideString(value.AsString()));
    case WeakValue::Kind::Array: {
        const std::vector<WeakValue>& items = value.AsArray();
        // Only arrays need the engine, as they are objects that belong to it; nested ones are
        // built by the same engine through the recursion.
        QJSValue array = engine.newArray(static_cast<uint>(items.size()));
        for (std::size_t index = 0; index < items.size(); ++index)
            array.setProperty(static_cast<quint32>(index), ToScriptValue(engine, items[index]));
        return array;
    }
    }
    return QJSValue(QJSValue::UndefinedValue);
}

bool IsPlainObject(const QJSValue& value)
{
    // isObject is also true for arrays, functions, dates and wrapped Qt objects, so each special
    // kind has to be ruled out by name.
    return value.isObject() && !value.isArray() && !value.isCallable() && !value.isError() && !value.isDate() &&
           !value.isRegExp() && !value.isQObject() && !value.isQMetaObject() && !value.isVariant();
}

const char* DescribeScriptValue(const QJSValue& value)
{
    // Functions and arrays are objects too, so they are tested before isObject. The array wording
    // assumes a value ToWeakValue refused: if the bounds hold, an item must be the cause.
    if (value.isCallable())
        return "a function";
    if (value.isArray())
        return BreaksArrayBounds(value, 0) ? "an array nested too deep or too long" : "an array holding an object";
    if (value.isObject())
        return "an object";
    return "a value without a command form";
}

std::string ToPathBytes(const QString& path)
{
    // Goes through the wide form, so a lone surrogate reaches WideToUtf8 as its own value.
    return Kova::WideToUtf8(ToWideString(path));
}

QString DescribeGivenValue(const QJSValue& value)
{
    if (value.isUndefined())
        return QStringLiteral("undefined");
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isBool())
        return QStringLiteral("a bool");
    // Only a number is shown with its value, as in "the number 3"; the other kinds are named by
    // type alone.
    if (value.isNumber())
        return QStringLiteral("the number ") + value.toString();
    if (value.isString())
        return QStringLiteral("a string");
    if (value.isArray())
        return QStringLiteral("an array");
    if (value.isCallable())
        return QStringLiteral("a function");
    if (value.isDate())
        return QStringLiteral("a date");
    return QStringLiteral("an object");
}

} // namespace KovaScript
